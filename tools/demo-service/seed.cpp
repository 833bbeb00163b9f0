/*
 * Creates the SQLite tables and, on a database without the 'seeded' row in meta, fills in the
 * catalogue, then the demo account with its wallet, purchases and withdrawals. Everything runs in
 * one transaction and the marker row is written last, so a failure midway leaves nothing behind
 * and the next start seeds again. Money is held in whole fen and rates in tenths of a percent;
 * purchases store both as formatted text.
 */
#include "seed.h"

#include "store.h"

#include <ctime>
#include <sqlite3.h>
#include <vector>

namespace demo {

namespace {

// Runs at every start, hence IF NOT EXISTS. A column added here does not reach a table that
// already exists. Purchases copy the name, ratio and cash as text, so a later change to an item
// leaves past records as they were. Both indexes match the listings in the store, which filter by
// code and sort by created_at and id.
const char *const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS items(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  price_fen INTEGER NOT NULL,
  rate_tenths INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS wallets(
  code TEXT PRIMARY KEY,
  alipay BLOB NOT NULL DEFAULT x'',
  alipay_text TEXT NOT NULL DEFAULT '',
  withdrawable_fen INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY,
  username TEXT NOT NULL UNIQUE,
  salt BLOB NOT NULL,
  hash BLOB NOT NULL,
  iterations INTEGER NOT NULL,
  points INTEGER NOT NULL,
  code TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS purchases(
  id INTEGER PRIMARY KEY,
  code TEXT NOT NULL,
  item_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  ratio TEXT NOT NULL,
  cash TEXT NOT NULL,
  paid INTEGER NOT NULL,
  created_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS purchases_by_code ON purchases(code, created_at, id);
CREATE TABLE IF NOT EXISTS withdrawals(
  id INTEGER PRIMARY KEY,
  code TEXT NOT NULL,
  account BLOB NOT NULL,
  account_text TEXT NOT NULL,
  amount_fen INTEGER NOT NULL,
  processed INTEGER NOT NULL,
  requested_at TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS withdrawals_by_code ON withdrawals(code, created_at, id);
)sql";

// A dozen items; a rate of 0 means the item earns no rebate.
const Item kCatalogue[] = {
    {1001, "纯棉男士中筒袜 5双装", 2990, 55},
    {1002, "304不锈钢保温杯 500毫升", 8900, 80},
    {1003, "机械键盘 青轴 104键", 29900, 35},
    {1004, "真丝印花长围巾", 15900, 0},
    {1005, "无线蓝牙耳机 降噪版", 19900, 60},
    {1006, "儿童益智积木 200粒", 12800, 0},
    {1007, "全棉四件套 1.8米床", 35900, 75},
    {1008, "景德镇陶瓷茶具套装", 16800, 100},
    {1009, "透气运动跑步鞋", 39900, 40},
    {1010, "明前龙井绿茶 250克", 6800, 0},
    {1011, "双肩电脑背包 15.6英寸", 13900, 50},
    {1012, "不锈钢电热水壶 1.7升", 9900, 0},
};

struct SeedWithdrawal {
    const char *time;
    long long amountFen;
    bool processed;
};
// Listed oldest first, because the position in this array, not the time text, decides the sort
// order.
const SeedWithdrawal kDemoWithdrawals[] = {
    {"2024-01-08 09:12:40", 2000, true},
    {"2024-02-19 20:31:05", 1530, true},
    {"2024-03-27 13:45:58", 880, false},
};

void SeedCatalogue(sqlite3 *db)
{
    sql::Statement insert(db, "INSERT INTO items(id, name, price_fen, rate_tenths)"
                              " VALUES(?1, ?2, ?3, ?4)");
    for (const Item &item : kCatalogue) {
        insert.Bind(1, item.id).BindText(2, item.name).Bind(3, item.priceFen);
        insert.Bind(4, item.rateTenths).Run();
        // A statement that has run must be reset before SQLite accepts new bindings; without this
        // the second item's Bind would throw.
        insert.Reset();
    }
}

void SeedDemoAccount(sqlite3 *db)
{
    InsertAccount(db, kDemoUserName, HashPassword(kDemoPassword), kDemoPoints, kDemoCode);
    // ?2 appears twice, so the one bound account text fills both alipay and alipay_text.
    sql::Statement(db, "INSERT INTO wallets(code, alipay, alipay_text, withdrawable_fen)"
                       " VALUES(?1, ?2, ?2, ?3)")
        .BindText(1, kDemoCode)
        .BindText(2, kDemoAlipay)
        .Bind(3, kDemoWithdrawableFen)
        .Run();
}

// Purchases spread over the past months, one every 61 hours; the older two thirds paid out.
void SeedDemoPurchases(sqlite3 *db)
{
    // The pointers refer to the static catalogue and so stay valid. At least one item must have a
    // rate above 0, as the size is used as a divisor below.
    std::vector<const Item *> rebateItems;
    for (const Item &item : kCatalogue) {
        if (item.rateTenths > 0)
            rebateItems.push_back(&item);
    }
    const long long now = static_cast<long long>(std::time(nullptr));
    sql::Statement insert(db, "INSERT INTO purchases(code, item_id, name, ratio, cash, paid,"
                              " created_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    for (int i = 0; i < kDemoPurchases; ++i) {  // i = 0 is the oldest
        // Cycles through the eight rebate items: i = 8 is item 1001 again.
        const Item &item = *rebateItems[static_cast<size_t>(i) % rebateItems.size()];
        insert.BindText(1, kDemoCode).Bind(2, item.id).BindText(3, SanitizeField(item.name));
        // Item 1001 costs 2990 fen at rate 55, which is stored as "5.5%" and "1.64".
        insert.BindText(4, FormatRate(item.rateTenths) + "%").BindText(5, FormatYuan(SavingFen(item)));
        // With 45 purchases the limit is 30: i = 0 to 29 are paid, 30 to 44 are not.
        insert.Bind(6, i < kDemoPurchases * 2 / 3 ? 1 : 0);
        // The oldest lies 45 * 61 = 2745 hours back and the newest 61 hours, so a purchase
        // recorded from now on sorts above them all.
        insert.Bind(7, now - static_cast<long long>(kDemoPurchases - i) * 61 * 3600).Run();
        insert.Reset();
    }
}

void SeedDemoWithdrawals(sqlite3 *db)
{
    sql::Statement insert(db, "INSERT INTO withdrawals(code, account, account_text, amount_fen,"
                              " processed, requested_at, created_at)"
                              " VALUES(?1, ?2, ?2, ?3, ?4, ?5, ?6)");
    // created_at gets 1, 2, 3 instead of real times. That keeps the array order, and withdrawals
    // filed later carry Unix seconds and so sort above these.
    long long order = 0;
    for (const SeedWithdrawal &w : kDemoWithdrawals) {
        insert.BindText(1, kDemoCode).BindText(2, kDemoAlipay).Bind(3, w.amountFen);
        insert.Bind(4, w.processed ? 1 : 0).BindText(5, w.time).Bind(6, ++order).Run();
        insert.Reset();
    }
}

}  // namespace

void CreateSchemaAndSeed(sqlite3 *db)
{
    // Takes the write lock before the marker is read, so of two processes starting together the
    // second waits and then finds the database seeded.
    sql::Transaction transaction(db);
    sql::Exec(db, kSchema);
    bool seeded = false;
    {
        // The meta table exists by now even in a new file. The inner block finalizes this query
        // before the seeding writes begin.
        sql::Statement s(db, "SELECT value FROM meta WHERE key = 'seeded'");
        seeded = s.Step();
    }
    if (!seeded) {
        SeedCatalogue(db);
        SeedDemoAccount(db);
        SeedDemoPurchases(db);
        SeedDemoWithdrawals(db);
        sql::Exec(db, "INSERT INTO meta(key, value) VALUES('schema', '1'), ('seeded', '1')");
    }
    transaction.Commit();
}

}  // namespace demo
