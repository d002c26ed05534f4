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
#include <map>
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
// died midway unless it goes on. kAbandoned: the user gave up going on with it.
enum class Ending { kUnfinished, kFinished, kStopped, kBlocked, kFailed, kAbandoned };
enum class Engine { kSqlite, kPostgresql };

// The eight cells of a rank row as the list shows them: 序号, 域名, 关键字, 排名,
// 搜索量, 收录量, 网页标题, 链接.
using RankCells = std::array<std::string, 8>;

// A rank row of one domain with its numeric position (none when its 排名
// cell holds none).
struct DomainRow {
  RankCells cells;
  std::optional<int> position;
};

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
  // For a run whose pages are queued: who stores it (empty: the run's own
  // process, which holds no lease); how many pages page 1 revealed (-1: not
  // page 1); whether no later page of the target is wanted (its limit is
  // reached).
  std::string holder;
  int revealed = -1;
  bool lastOfTarget = false;
};

// A target of a queued run as a process claims it.
struct QueuedTarget {
  std::string target;
  int position = 0;    // in the run, from 0
  int pages = -1;      // revealed by its page 1; -1 until page 1 is stored
  std::vector<int> open;  // the pages still to collect, in order
};

// Where a queued run stands.
struct QueueProgress {
  std::int64_t pages = 0;   // known so far
  std::int64_t done = 0;    // final: ok, failed or blocked
  std::int64_t ok = 0;
  bool Complete() const { return done == pages; }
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
                                       const std::string& plan = std::string(),
                                       const std::string& campaign = std::string());
  // Stores a page: its outcome and rows replace what the store had of it, so
  // a page stored twice never doubles. For a queued run the page's state is
  // set in the same transaction, pages revealed by page 1 are added, and
  // only the target's lease holder (or anyone, when nobody holds it) may
  // store; otherwise it fails with "lease lost".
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
  // The rows of a rank run whose 域名 is domain, in the run's order.
  std::optional<std::vector<DomainRow>> LoadDomainRows(std::int64_t runId, const std::string& domain);
  // The two newest finished rank runs of domain, older first; none (with a
  // reason) when there are fewer than two.
  std::optional<std::pair<std::int64_t, std::int64_t>> LatestTwoFinishedRuns(const std::string& domain);
  // The keywords of domain in two rank runs, in DefaultComparisonOrder.
  std::optional<std::vector<ComparisonRow>> Compare(std::int64_t oldRun, std::int64_t newRun,
                                                    const std::string& domain);

  // The queue of a run's pages. Every run begun without `continues` has one;
  // each call is one short transaction. Lease times are the database's own
  // clock (the server's, or this machine's for a file), so machines whose
  // clocks differ agree on them.
  //
  // The newest run of kind that can go on: not finished, failed or abandoned,
  // not shared, begun with a queue. Inner none: there is none.
  std::optional<std::optional<RunInfo>> Resumable(RunKind kind);
  // The run a campaign name names. Inner none: no run has the name yet.
  std::optional<std::optional<std::int64_t>> Campaign(const std::string& name);
  // The user gave up going on with the run: it is never offered again.
  bool Abandon(std::int64_t runId);
  // Before a run goes on in one process: its failed and blocked pages are
  // asked again, claims of the process that died are let go, and its ending
  // is unfinished again.
  bool Reopen(std::int64_t runId);
  // Claims the first target, in the run's order, that has a page to collect
  // and nobody else's lease; the lease lasts leaseMs. Inner none: no target
  // can be claimed now.
  std::optional<std::optional<QueuedTarget>> ClaimTarget(std::int64_t runId, const std::string& holder,
                                                         std::int64_t leaseMs);
  // Counts an attempt at a page of a claimed target.
  bool ClaimPage(std::int64_t runId, const std::string& target, int page, const std::string& holder,
                 std::int64_t leaseMs);
  // Renews every lease holder has in the run.
  bool Renew(std::int64_t runId, const std::string& holder, std::int64_t leaseMs);
  // Lets a target go; its pages claimed and not stored are pending again.
  bool Release(std::int64_t runId, const std::string& target, const std::string& holder);
  std::optional<QueueProgress> Progress(std::int64_t runId);
  // The result file of the run (target empty) or of one target.
  bool SetResultFile(std::int64_t runId, const std::string& target, const std::string& path);
  // The result files named so far: the run's under the empty target.
  std::optional<std::map<std::string, std::string>> ResultFiles(std::int64_t runId);
  // True for the one caller that is to write a shared run's result files.
  std::optional<bool> TakeFileWriting(std::int64_t runId);
  // Every stored page of the run with its rows, in the run's order: target,
  // then page (for a run without a queue, the order stored).
  std::optional<std::vector<PageRecord>> LoadStoredPages(std::int64_t runId);

  // Copies every run this store has and other lacks, or has in an older
  // state, into other. Runs are matched by uid, so a second copy adds nothing.
  std::optional<CopyStats> CopyTo(HistoryStore& other);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace lanshu::history
