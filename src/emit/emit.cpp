#include "emit/emit.h"

#include <unistd.h>

#include "emit/output_file.h"
#include "emit/output_guard.h"
#include "emit/writers.h"

namespace voltrim::emit {

unsigned systemEffectiveUID() { return static_cast<unsigned>(::geteuid()); }

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::nanoseconds kDefaultInterval = 1s;

// One sample: collect, stamp, build the record and write it out. Nothing is written when the
// collection fails; a stream that failed to take the record ends the run.
base::Error sampleOnce(const base::Context& ctx, base::Writer& w, base::StringWriter& record,
                       const CollectFunc& collect, const std::string& format, int64_t sample,
                       std::chrono::nanoseconds d, const Effects& effects) {
  auto [snap, err] = collect(ctx);
  if (err) return err;
  snap.IntervalMS = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  int64_t ts = effects.nowMS();  // after the collection, so a slow collection shows in the stamp
  record.Clear();
  Record(record, format, sample, ts, snap, effects);
  {
    // The whole record in one write: one system call, and a reader sees it arrive at once.
    RecordGuard whole_record;
    w.Write(record.Text());
    w.EndRecord();
  }
  if (base::Error werr = w.Err()) return base::Error::Wrap(kWritingOutput, werr);
  return {};
}

std::pair<int, base::Error> runTo(const base::Context& ctx, base::Writer& w,
                                  const CollectFunc& collect, const cli::EmitOptions& options,
                                  const Effects& effects) {
  // The first collection only gives the collector a previous reading to take differences
  // from; its snapshot is never written.
  if (auto primed = collect(ctx); primed.second) return {1, primed.second};

  const std::chrono::nanoseconds d = options.Interval > 0ns ? options.Interval : kDefaultInterval;
  base::StringWriter record;  // every record is built here, reusing the storage of the last
  if (!options.Stream) {
    if (!sleepCtx(ctx, d)) return {0, {}};
    if (auto err = sampleOnce(ctx, w, record, collect, options.Format, 1, d, effects)) {
      return {1, err};
    }
    return {0, {}};
  }
  for (int64_t i = 1;; i++) {
    if (!sleepCtx(ctx, d)) return {0, {}};
    if (auto err = sampleOnce(ctx, w, record, collect, options.Format, i, d, effects)) {
      return {1, err};
    }
    if (options.Count > 0 && i >= options.Count) return {0, {}};
  }
}

}  // namespace

std::pair<int, base::Error> Run(const base::Context& ctx, base::Writer& w,
                                const CollectFunc& collect, const cli::EmitOptions& options,
                                const Effects& effects) {
  if (options.Output.empty()) return runTo(ctx, w, collect, options, effects);
  OutputFile file(options.Output);
  return runTo(ctx, file, collect, options, effects);
}

void Record(base::Writer& w, const std::string& format, int64_t sample, int64_t tsUnixMS,
            const snapshot::Snapshot& snap, const Effects& effects) {
  if (format == "v2") {
    emitV2(w, sample, tsUnixMS, snap, effects.effectiveUID() == 0);
  } else if (format == "prom") {
    emitProm(w, sample, tsUnixMS, snap);
  } else if (format == "json") {
    emitJSON(w, sample, tsUnixMS, snap);
  } else {
    emitV1(w, sample, tsUnixMS, snap, effects.effectiveUID() == 0);
  }
}

void PromRecord(base::Writer& w, int64_t sample, int64_t tsUnixMS, const snapshot::Snapshot& snap,
                const std::vector<std::string>& processLabels) {
  emitProm(w, sample, tsUnixMS, snap, &processLabels);
}

bool sleepCtx(const base::Context& ctx, std::chrono::nanoseconds d) { return ctx.Sleep(d); }

}  // namespace voltrim::emit
