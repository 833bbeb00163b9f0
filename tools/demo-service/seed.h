#pragma once
// The database schema and the demo data written on first start.
struct sqlite3;

namespace demo {

// The demo account, shown in --help.
inline constexpr const char *kDemoUserName = "demo";
inline constexpr const char *kDemoPassword = "demo123";
inline constexpr const char *kDemoCode = "004215370986";
inline constexpr const char *kDemoAlipay = "demo@example.com";
inline constexpr long long kDemoPoints = 120;
inline constexpr long long kDemoWithdrawableFen = 1250;
inline constexpr int kDemoPurchases = 45;

// Creates the tables when missing and, on a database that was never seeded, writes the
// catalogue and the demo account with its purchases and withdrawals, in one transaction.
void CreateSchemaAndSeed(sqlite3 *db);

}  // namespace demo
