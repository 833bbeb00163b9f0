/*
 * Wraps SQLite statements and transactions in objects that clean up on scope exit and turn errors
 * into exceptions, and builds the store's queries on them. Opening a store first makes its folders
 * and file private, then opens the database and has the schema created and seeded. All queries
 * share the one connection m_db. Methods whose writes belong together open a Transaction and reach
 * Commit only on success; an early return or an exception rolls back.
 */
#include "store.h"

#include "passwords.h"
#include "seed.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace demo {

namespace sql {

namespace {
// The message is the connection's latest error, so call this before anything else uses the same
// connection.
[[noreturn]] void Throw(sqlite3 *db, const char *what)
{
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}
}  // namespace

// Compiles only the first statement in the text; Exec is for several. When this throws, the
// destructor does not run, but SQLite leaves no statement to free after a failed prepare.
Statement::Statement(sqlite3 *db, const char *text) : m_db(db)
{
    if (sqlite3_prepare_v2(db, text, -1, &m_stmt, nullptr) != SQLITE_OK)
        Throw(db, "prepare");
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

// Parameters count from 1, while the columns in Int and Text count from 0. Returning the statement
// allows chained calls.
Statement &Statement::Bind(int index, long long value)
{
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        Throw(m_db, "bind");
    return *this;
}

Statement &Statement::BindText(int index, std::string_view value)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so a temporary such as FormatRate(...)
    // + "%" may be gone before the statement runs.
    if (sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT)
        != SQLITE_OK)
        Throw(m_db, "bind");
    return *this;
}

// Stores the bytes as they are, with no text encoding assumed, which suits salts, hashes and raw
// account bytes.
Statement &Statement::BindBlob(int index, std::string_view value)
{
    if (sqlite3_bind_blob(m_stmt, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT)
        != SQLITE_OK)
        Throw(m_db, "bind");
    return *this;
}

// True means a row is ready to be read, false that the statement has finished. A broken constraint
// or a lock that outlasts the busy timeout throws here.
bool Statement::Step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    Throw(m_db, "step");
}

void Statement::Run()
{
    while (Step()) {
    }
}

void Statement::Reset()
{
    // The result is ignored because it only repeats an error that Step has already thrown.
    sqlite3_reset(m_stmt);
    // A parameter forgotten in the next round is then NULL rather than the previous row's value.
    sqlite3_clear_bindings(m_stmt);
}

long long Statement::Int(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

std::string Statement::Text(int column) const
{
    // Reading as a blob with an explicit size keeps zero bytes, so this serves hashes as well as
    // text. NULL and empty blobs give a null pointer and become an empty string.
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    return data ? std::string(data, static_cast<size_t>(size)) : std::string();
}

void Exec(sqlite3 *db, const char *text)
{
    char *error = nullptr;
    if (sqlite3_exec(db, text, nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied first, because the text belongs to SQLite and is freed on the next line.
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("sql: " + message);
    }
}

Transaction::Transaction(sqlite3 *db) : m_db(db)
{
    // IMMEDIATE takes the write lock now, so nothing read inside the transaction can be changed by
    // another connection before the commit. Transactions do not nest: a second BEGIN on the same
    // connection throws.
    Exec(db, "BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    // A failed rollback is ignored, since this may run while an exception is already in flight.
    if (!m_done)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit()
{
    Exec(m_db, "COMMIT");
    // Set only after COMMIT succeeds; if it throws, the destructor still rolls back.
    m_done = true;
}

}  // namespace sql

// Differs from FormatYuan only for zero, which gives "0" instead of "0.00".
std::string FormatAmount(long long fen)
{
    return fen == 0 ? std::string("0") : FormatYuan(fen);
}

std::string FormatYuan(long long fen)
{
    char buffer[48];
    const char *sign = fen < 0 ? "-" : "";
    // Negating as unsigned also works for the smallest long long, which has no positive
    // counterpart. The sign is kept apart because -5 fen has a whole part of 0: it prints as
    // "-0.05".
    const unsigned long long magnitude =
        fen < 0 ? 0ULL - static_cast<unsigned long long>(fen) : static_cast<unsigned long long>(fen);
    std::snprintf(buffer, sizeof buffer, "%s%llu.%02llu", sign, magnitude / 100, magnitude % 100);
    return buffer;
}

// 55 gives "5.5" and 100 gives "10.0".
std::string FormatRate(long long tenths)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld.%lld", tenths / 10, tenths % 10);
    return buffer;
}

// Fen times tenths of a percent is divided by 1000; adding 500 first rounds to the nearest fen.
// 2990 at rate 55 is 164450, plus 500 is 164950, giving 164 fen.
long long SavingFen(const Item &item)
{
    return (item.priceFen * item.rateTenths + 500) / 1000;
}

std::string SanitizeField(std::string_view text)
{
    std::string out(text);
    // Each separator becomes one space, so the length stays the same. These are ASCII bytes, which
    // do not occur inside a multi-byte UTF-8 character, so Chinese names stay intact.
    for (char &c : out) {
        if (c == ',' || c == '|' || c == '^' || c == '\r' || c == '\n')
            c = ' ';
    }
    return out;
}

namespace {
std::string LocalTimeText(std::time_t when)
{
    std::tm parts{};
    localtime_r(&when, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
    return buffer;
}

// An existing wallet keeps its balance and account; a new one starts with the column defaults,
// empty and 0.
void EnsureWallet(sqlite3 *db, const std::string &code)
{
    sql::Statement(db, "INSERT OR IGNORE INTO wallets(code) VALUES(?1)").BindText(1, code).Run();
}

// Reads errno, so it must follow the failed call with nothing in between that could change it.
[[noreturn]] void ThrowErrno(const std::string &what, const std::filesystem::path &path)
{
    throw std::runtime_error("cannot " + what + " " + path.string() + ": " + std::strerror(errno));
}

// Creates the folders of `folder` that are missing, each for its owner only (0700) whatever the
// umask; folders that are already there keep their mode.
void CreatePrivateFolders(const std::filesystem::path &folder)
{
    // Grows by one part per round: for a/b/c it is a, then a/b, then a/b/c. An empty folder, as
    // with a bare file name, skips the loop.
    std::filesystem::path made;
    for (const std::filesystem::path &part : folder) {
        made /= part;
        struct stat info {};
        if (::stat(made.c_str(), &info) == 0)
            continue;
        if (::mkdir(made.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;  // made by someone else meanwhile
            ThrowErrno("create the folder", made);
        }
        // The umask may have taken bits of 0700 away; the folder is still empty.
        if (::chmod(made.c_str(), 0700) != 0)
            ThrowErrno("set the mode of", made);
    }
}

// The database holds password hashes and Alipay accounts: the file is for its owner only (0600),
// made so before SQLite writes to it, and an earlier, more open mode is narrowed. The journal,
// WAL and shared-memory files SQLite creates beside it take the database file's mode; any left
// from before are narrowed too.
void MakePrivateDatabaseFile(const std::filesystem::path &file)
{
    // The mode given here counts only when the file is created, so an existing file needs the
    // fchmod below. Without O_TRUNC its contents are kept.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        ThrowErrno("open", file);
    const bool narrowed = ::fchmod(fd, 0600) == 0;
    // close may overwrite errno, so the value from fchmod is saved and put back for ThrowErrno.
    const int error = errno;
    ::close(fd);
    errno = error;
    if (!narrowed)
        ThrowErrno("set the mode of", file);
    for (const char *suffix : {"-journal", "-wal", "-shm"}) {
        const std::filesystem::path side = file.string() + suffix;
        if (::chmod(side.c_str(), 0600) != 0 && errno != ENOENT)
            ThrowErrno("set the mode of", side);
    }
}
}  // namespace

// The order matters: the file must exist with its narrow mode before SQLite opens it, and the busy
// timeout must be set before seeding asks for the write lock.
Store::Store(const std::filesystem::path &file)
{
    CreatePrivateFolders(file.parent_path());
    MakePrivateDatabaseFile(file);
    const int rc = sqlite3_open_v2(file.string().c_str(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails; it holds the message and
        // must still be closed. It is null only when memory ran out.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw std::runtime_error("cannot open " + file.string() + ": " + message);
    }
    // The destructor does not run for a constructor that throws, so the connection is closed here.
    try {
        sqlite3_busy_timeout(m_db, 2000);
        // This setting belongs to the connection, not the file, so it is made on each open.
        sql::Exec(m_db, "PRAGMA foreign_keys = ON");
        CreateSchemaAndSeed(m_db);
    } catch (...) {
        sqlite3_close(m_db);
        m_db = nullptr;
        throw;
    }
}

Store::~Store()
{
    sqlite3_close(m_db);
}

std::optional<Item> Store::FindItem(long long id)
{
    sql::Statement s(m_db, "SELECT id, name, price_fen, rate_tenths FROM items WHERE id = ?1");
    s.Bind(1, id);
    if (!s.Step())
        return std::nullopt;
    return Item{s.Int(0), s.Text(1), s.Int(2), s.Int(3)};
}

// Stores the rate and saving as they are now, and marks the purchase unpaid.
void Store::RecordPurchase(const std::string &code, const Item &item)
{
    sql::Statement s(m_db, "INSERT INTO purchases(code, item_id, name, ratio, cash, paid, created_at)"
                           " VALUES(?1, ?2, ?3, ?4, ?5, 0, ?6)");
    s.BindText(1, code)
        .Bind(2, item.id)
        .BindText(3, item.name)
        .BindText(4, FormatRate(item.rateTenths) + "%")
        .BindText(5, FormatYuan(SavingFen(item)))
        .Bind(6, static_cast<long long>(std::time(nullptr)))
        .Run();
}

long long Store::PurchaseCount(const std::string &code)
{
    sql::Statement s(m_db, "SELECT COUNT(*) FROM purchases WHERE code = ?1");
    s.BindText(1, code);
    return s.Step() ? s.Int(0) : 0;
}

std::vector<PurchaseRecord> Store::PurchasePage(const std::string &code, long long page,
                                                int perPage)
{
    std::vector<PurchaseRecord> records;
    // Pages count from 1 and perPage must be above 0. Checking by division keeps the offset
    // product below from overflowing.
    if (page < 1 || page > std::numeric_limits<long long>::max() / perPage)
        return records;
    // The id breaks ties between purchases of the same second, which keeps their order fixed from
    // page to page. Page 3 at 20 per page skips 40 rows; a page past the end is empty.
    sql::Statement s(m_db, "SELECT name, ratio, cash, paid FROM purchases WHERE code = ?1"
                           " ORDER BY created_at DESC, id DESC LIMIT ?2 OFFSET ?3");
    s.BindText(1, code).Bind(2, perPage).Bind(3, (page - 1) * perPage);
    while (s.Step())
        records.push_back({s.Text(0), s.Text(1), s.Text(2), s.Int(3) == 1});
    return records;
}

std::vector<WithdrawalRecord> Store::Withdrawals(const std::string &code)
{
    std::vector<WithdrawalRecord> records;
    sql::Statement s(m_db, "SELECT requested_at, amount_fen, processed FROM withdrawals"
                           " WHERE code = ?1 ORDER BY created_at DESC, id DESC");
    s.BindText(1, code);
    while (s.Step())
        records.push_back({s.Text(0), s.Int(1), s.Int(2) == 1});
    return records;
}

// A code without a wallet counts as a balance of 0.
long long Store::WithdrawableFen(const std::string &code)
{
    sql::Statement s(m_db, "SELECT withdrawable_fen FROM wallets WHERE code = ?1");
    s.BindText(1, code);
    return s.Step() ? s.Int(0) : 0;
}

// Withdraws the whole balance. It is read inside the transaction, so two requests cannot both file
// the same money. With nothing to withdraw it returns false and the transaction rolls back.
bool Store::FileWithdrawal(const std::string &code, const std::string &account,
                           const std::string &accountText)
{
    sql::Transaction transaction(m_db);
    const long long amount = WithdrawableFen(code);
    if (amount <= 0)
        return false;
    // One clock reading serves both the displayed text and the sort key.
    const std::time_t now = std::time(nullptr);
    sql::Statement(m_db, "INSERT INTO withdrawals(code, account, account_text, amount_fen,"
                         " processed, requested_at, created_at) VALUES(?1, ?2, ?3, ?4, 0, ?5, ?6)")
        .BindText(1, code)
        .BindBlob(2, account)
        .BindText(3, accountText)
        .Bind(4, amount)
        .BindText(5, LocalTimeText(now))
        .Bind(6, static_cast<long long>(now))
        .Run();
    // Committed together with the new row, so the balance is not cleared without a withdrawal on
    // file, nor the reverse.
    sql::Statement(m_db, "UPDATE wallets SET withdrawable_fen = 0 WHERE code = ?1")
        .BindText(1, code)
        .Run();
    transaction.Commit();
    return true;
}

void Store::SetAlipayAccount(const std::string &code, const std::string &account,
                             const std::string &accountText)
{
    sql::Transaction transaction(m_db);
    // Without a wallet row the UPDATE would match nothing and the account would be lost without an
    // error.
    EnsureWallet(m_db, code);
    sql::Statement(m_db, "UPDATE wallets SET alipay = ?2, alipay_text = ?3 WHERE code = ?1")
        .BindText(1, code)
        .BindBlob(2, account)
        .BindText(3, accountText)
        .Run();
    transaction.Commit();
}

// Returns the stored hash for the caller to check; no password is compared here. The left join and
// COALESCE still find an account that has no wallet, with an empty Alipay text.
std::optional<Account> Store::FindAccount(const std::string &userName)
{
    sql::Statement s(m_db, "SELECT a.salt, a.hash, a.iterations, a.points, a.code,"
                           " COALESCE(w.alipay_text, '') FROM accounts a"
                           " LEFT JOIN wallets w ON w.code = a.code WHERE a.username = ?1");
    s.BindText(1, userName);
    if (!s.Step())
        return std::nullopt;
    return Account{PasswordHash{s.Text(0), s.Text(1), static_cast<int>(s.Int(2))},
                   SignIn{s.Int(3), s.Text(5), s.Text(4)}};
}

// The answer can be outdated by the time of registration; Register makes the binding decision.
bool Store::AccountExists(const std::string &userName)
{
    sql::Statement s(m_db, "SELECT 1 FROM accounts WHERE username = ?1");
    s.BindText(1, userName);
    return s.Step();
}

bool InsertAccount(sqlite3 *db, const std::string &userName, const PasswordHash &password,
                   long long points, const std::string &code)
{
    sql::Statement(db, "INSERT OR IGNORE INTO accounts(username, salt, hash, iterations, points, code)"
                       " VALUES(?1, ?2, ?3, ?4, ?5, ?6)")
        .BindText(1, userName)
        .BindBlob(2, password.salt)
        .BindBlob(3, password.hash)
        .Bind(4, password.iterations)
        .Bind(5, points)
        .BindText(6, code)
        .Run();
    // A taken user name makes the insert change no row instead of throwing. The count covers the
    // latest write on the connection, so it must be read before any other.
    return sqlite3_changes(db) != 0;
}

bool Store::Register(const std::string &userName, const PasswordHash &password,
                     const std::string &code, long long points)
{
    sql::Transaction transaction(m_db);
    // Returning here rolls back, so a refused registration creates no wallet.
    if (!InsertAccount(m_db, userName, password, points, code))
        return false;  // taken, perhaps while the password was being hashed
    EnsureWallet(m_db, code);
    transaction.Commit();
    return true;
}

}  // namespace demo
