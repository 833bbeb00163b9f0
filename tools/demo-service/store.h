#pragma once
// The service's state in one SQLite file: the item catalogue, accounts, and per installation
// code a wallet (Alipay account, withdrawable amount), purchases and withdrawal requests.
// Amounts are kept in fen (cents) and formatted on the way out.
#include "passwords.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace demo {

namespace sql {

// A prepared statement; every SQLite failure throws std::runtime_error.
class Statement {
public:
    Statement(sqlite3 *db, const char *text);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &Bind(int index, long long value);
    Statement &BindText(int index, std::string_view value);
    Statement &BindBlob(int index, std::string_view value);
    bool Step();  // true while a row is available
    void Run();   // steps to the end
    void Reset(); // ready to run again with new bindings
    long long Int(int column) const;
    std::string Text(int column) const;  // text or blob bytes

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

void Exec(sqlite3 *db, const char *text);

// BEGIN IMMEDIATE ... COMMIT; rolled back when left without Commit().
class Transaction {
public:
    explicit Transaction(sqlite3 *db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void Commit();

private:
    sqlite3 *m_db;
    bool m_done = false;
};

}  // namespace sql

// Adds an account with the salted hash of its password; false when the name is taken.
bool InsertAccount(sqlite3 *db, const std::string &userName, const PasswordHash &password,
                   long long points, const std::string &code);

struct Item {
    long long id = 0;
    std::string name;
    long long priceFen = 0;
    long long rateTenths = 0;  // rebate rate in tenths of a percent; 0 = no rebate
};

struct PurchaseRecord {
    std::string name, ratio, cash;
    bool paid = false;
};

struct WithdrawalRecord {
    std::string time;
    long long amountFen = 0;
    bool processed = false;
};

struct SignIn {
    long long points = 0;
    std::string alipay;  // UTF-8
    std::string code;
};

// What signing in needs of an account: its password hash, and what a successful sign-in returns.
struct Account {
    PasswordHash password;
    SignIn signIn;
};

// "12.50"; zero is "0", the text the client reads as nothing to withdraw.
std::string FormatAmount(long long fen);
// Always two decimals: "99.00", "0.00".
std::string FormatYuan(long long fen);
// "5.5" for 55 tenths.
std::string FormatRate(long long tenths);
// The saving of a rebate purchase, price * rate, rounded half up to the fen.
long long SavingFen(const Item &item);
// Item names travel inside comma- and bar-separated replies: those characters (and line
// breaks) become spaces.
std::string SanitizeField(std::string_view text);

class Store {
public:
    // Opens (creating the folder and the file when needed, for the owner only) and seeds a new
    // database.
    explicit Store(const std::filesystem::path &file);
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    std::optional<Item> FindItem(long long id);

    void RecordPurchase(const std::string &code, const Item &item);
    long long PurchaseCount(const std::string &code);
    // Newest first; pages below 1 or past the end are empty.
    std::vector<PurchaseRecord> PurchasePage(const std::string &code, long long page, int perPage);

    std::vector<WithdrawalRecord> Withdrawals(const std::string &code);  // newest first
    long long WithdrawableFen(const std::string &code);
    // Files a request for the whole withdrawable amount; false (nothing filed) when it is 0.
    bool FileWithdrawal(const std::string &code, const std::string &account,
                        const std::string &accountText);
    void SetAlipayAccount(const std::string &code, const std::string &account,
                          const std::string &accountText);

    // Password hashing is slow and runs elsewhere: signing in looks the account up here and
    // verifies the password against Account::password; signing up hashes first, then registers.
    std::optional<Account> FindAccount(const std::string &userName);
    bool AccountExists(const std::string &userName);
    // False when the name is taken.
    bool Register(const std::string &userName, const PasswordHash &password,
                  const std::string &code, long long points);

    sqlite3 *handle() { return m_db; }

private:
    sqlite3 *m_db = nullptr;
};

}  // namespace demo
