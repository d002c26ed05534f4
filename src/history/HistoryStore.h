#pragma once
// The run history: every rank query and mining run, page by page, in SQLite
// (a file, the default) or PostgreSQL (a team's server). The only code that
// knows SQL. Texts given and returned are GBK, as everywhere in the program;
// the database holds them as UTF-8 so that any SQL tool reads them.
//
// No call throws or waits long: a locked or corrupt file, a full disk or a
// server that is down makes the call return false or an empty optional, with
// the reason in LastError(). Collection goes on regardless; the caller shows
// one message.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QString>

#include "history/Comparison.h"
#include "run/RunEvents.h"

namespace lanshu::history {

// The runs' own kinds and page outcomes.
using lanshu::Outcome;
using lanshu::RunKind;
// How a run ended; kUnfinished until FinishRun, and for good when the program
// died midway.
enum class Ending { kUnfinished, kFinished, kStopped, kBlocked, kFailed };
enum class Engine { kSqlite, kPostgresql };

// The eight cells of a rank row as the list shows them: 序号, 域名, 关键字, 排名,
// 搜索量, 收录量, 网页标题, 链接.
using RankCells = std::array<std::string, 8>;

// One requested page and what it gave.
struct PageRecord {
  std::string target;  // domain (rank) or seed (mine)
  int page = 1;
  Outcome outcome = Outcome::kOk;
  std::string reason;  // short English, empty when ok
  int attempts = 1;
  std::vector<RankCells> rankRows;        // rank runs
  std::vector<std::string> miningLines;   // mining runs: each line as written, without "\r\n"
  std::int64_t rowCount = 0;              // filled in when read back
};

struct RunInfo {
  std::int64_t id = 0;
  std::string uid;  // the same in every store the run is copied to
  RunKind kind = RunKind::kRank;
  std::vector<std::string> targets;
  std::string columns;   // mining: the run's CSV header; rank: empty
  std::string settings;  // filled in by Run() only
  std::string plan;      // the run's plan as JSON (UTF-8); filled in by Run() only
  QDateTime started, finished;  // UTC; finished is null until the run ends
  Ending ending = Ending::kUnfinished;
  std::string reason;          // why it ended failed (short English); empty otherwise
  std::int64_t continues = 0;  // the run whose failed pages it asked again; 0 when none
  std::int64_t rows = 0;
  std::int64_t pagesNotOk = 0;
};

// One run of a domain as the chart draws it. Counts are of the listed rows;
// beyond holds positions past 50 and rows without a position.
struct SeriesPoint {
  std::int64_t runId = 0;
  QDateTime started;
  Ending ending = Ending::kUnfinished;
  std::int64_t keywords = 0, top10 = 0, top11to50 = 0, beyond = 0;
};

struct CopyStats {
  int copied = 0;    // runs the other store did not have
  int replaced = 0;  // runs it had in an older state (copied while still running)
  int skipped = 0;   // runs it already had as they are here
};

const char* EndingName(Ending ending);    // "unfinished", "finished", ...

// One store is one connection, used from the thread that opened it. Keep no
// store in a static: Qt SQL's own state ends before statics are destroyed.
class HistoryStore {
 public:
  HistoryStore();
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // history.sqlite in the user's data folder (GBK path).
  static std::string DefaultPath();

  // Opens the store a "数据库" setting names: empty means DefaultPath(), a text
  // starting with "postgresql://" or "postgres://" a server
  // (postgresql://user[:password]@host[:port]/db, or ?host=/socket/dir for a
  // local socket), anything else a file path. Creates or upgrades the schema
  // with the SQL steps under sqlRoot (the built-in ones unless a test gives
  // another folder). A store that is open is closed first.
  bool Open(const std::string& database, const QString& sqlRoot = QString());
  void Close();
  bool IsOpen() const;
  // Why the last call failed (UTF-8, for the one message the caller shows).
  const std::string& LastError() const;
  // The one call that may come from another thread: gives up on the store
  // for good. A server's connection is shut, so that the call waiting on it
  // fails at once, as does every later one; a file's call in progress ends by
  // itself within the busy time-out. Open() fails from then on.
  void Interrupt();
  // The schema version of the open database; 0 on failure.
  int SchemaVersion();

  // Writing, as the run goes. Each call is one transaction.
  // `continues`: the run whose failed pages this one asks again (0: none);
  // `plan`: the run's plan as JSON (UTF-8).
  std::optional<std::int64_t> BeginRun(RunKind kind, const std::vector<std::string>& targets,
                                       const std::string& settings, const QDateTime& started,
                                       const std::string& columns = std::string(), std::int64_t continues = 0,
                                       const std::string& plan = std::string());
  bool StorePage(std::int64_t runId, const PageRecord& page);
  // `reason`: why a run ended failed (short English).
  bool FinishRun(std::int64_t runId, Ending how, const QDateTime& finished, const std::string& reason = std::string());

  // Reading. Lists are newest first; the series is oldest first.
  std::optional<std::vector<RunInfo>> ListRuns();
  std::optional<RunInfo> Run(std::int64_t runId);
  std::optional<std::vector<RunInfo>> RunsOfDomain(const std::string& domain);
  std::optional<std::vector<SeriesPoint>> DomainSeries(const std::string& domain);
  // Pages in the order stored, without their rows.
  std::optional<std::vector<PageRecord>> LoadPages(std::int64_t runId);
  // The rows of a rank run in list order, to list it again.
  std::optional<std::vector<RankCells>> LoadRankRows(std::int64_t runId);
  std::optional<std::vector<std::string>> LoadMiningLines(std::int64_t runId);
  // The two newest finished rank runs of domain, older first; none (with a
  // reason) when there are fewer than two.
  std::optional<std::pair<std::int64_t, std::int64_t>> LatestTwoFinishedRuns(const std::string& domain);
  // The keywords of domain in two rank runs, in DefaultComparisonOrder.
  std::optional<std::vector<ComparisonRow>> Compare(std::int64_t oldRun, std::int64_t newRun,
                                                    const std::string& domain);

  // Copies every run this store has and other lacks, or has in an older
  // state, into other. Runs are matched by uid, so a second copy adds nothing.
  std::optional<CopyStats> CopyTo(HistoryStore& other);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace lanshu::history
