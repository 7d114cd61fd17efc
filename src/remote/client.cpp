#include "remote/client.h"

#include <algorithm>

#include "base/clock.h"
#include "base/text.h"
#include "remote/assemble.h"
#include "remote/history.h"
#include "remote/note.h"
#include "remote/queries.h"
#include "remote/setup.h"

namespace voltrim::remote {

using base::Error;

namespace {

constexpr std::string_view kQueryPath = "/api/v1/query";
constexpr std::string_view kRangePath = "/api/v1/query_range";

// Milliseconds as the API's seconds with a fraction.
std::string secondsOf(int64_t ms) {
  std::string out;
  base::AppendFixed(out, static_cast<double>(ms) / 1000, 3);
  return out;
}

// The start of an answer that is not a success: an error's answer is short, and of anything
// else only the first line is told.
constexpr size_t kErrorBodyBytes = 4096;

// The message of an answer that is not a success: the server's own words when it gave them
// as the API does, else the first line of what it sent (a proxy's page, a server's complaint
// of a plain request on its TLS port).
Error statusError(long status, ByteSource& body) {
  std::string head;
  for (std::string_view piece; head.size() < kErrorBodyBytes && !(piece = body.Next()).empty();) {
    head.append(piece.substr(0, kErrorBodyBytes - head.size()));
  }
  auto [a, ignored] = ReadAnswer(head, "vector", [](const Series&) { return Error(); });
  std::string msg = "answered " + std::to_string(status);
  if (a.Status == "error") {
    msg += ": " + a.ErrorType + ": " + a.Error;
  } else if (const std::string line = SafeNote(head.substr(0, head.find('\n')), 120);
             !line.empty()) {
    msg += ": " + line;
  }
  if (status == 401 || status == 403) msg += " (check the credentials)";
  return Error::New(msg);
}

void addNotes(std::vector<std::string>& notes, const Answer& a) {
  for (const auto& w : a.Warnings) notes.push_back("Prometheus warns: " + w);
  if (a.WarningCount > a.Warnings.size()) {
    notes.push_back("Prometheus warns " + std::to_string(a.WarningCount - a.Warnings.size()) +
                    " more times");
  }
}

// The instance as a PromQL string: every byte that is not printable ASCII escaped, so no
// text of a server's can end the string or the query.
std::string promString(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

Client::Client(std::unique_ptr<Http> http, std::string url, Selector sel,
               std::chrono::milliseconds limit)
    : http_(std::move(http)), url_(std::move(url)), sel_(std::move(sel)), limit_(limit) {}

std::pair<std::unique_ptr<Client>, Error> Client::Open(const cli::RemoteOptions& o,
                                                       const ClientSettings& s) {
  auto [url, uerr] = BaseURL(o.URL);
  if (uerr) return {nullptr, uerr};
  Selector sel;
  if (!o.Match.empty()) {
    auto [parsed, merr] = Selector::Parse(o.Match);
    if (merr) {
      return {nullptr,
              Error::New("invalid --match value " + base::Quote(o.Match) + ": " + merr.Message() +
                         "; give a label matcher list such as {job=\"gpu\",rack=\"r12\"}")};
    }
    sel = std::move(parsed);
  }
  auto [hs, serr] = HttpSettingsOf(o);
  if (serr) return {nullptr, serr};
  hs.ConnectTimeout = s.ConnectTimeout;
  hs.Timeout = s.Timeout;
  hs.MaxAnswerBytes = s.MaxAnswerBytes;
  auto [http, herr] = Http::New(std::move(hs));
  if (herr) return {nullptr, herr};
  std::unique_ptr<Client> c(new Client(std::move(http), std::move(url), std::move(sel), s.Timeout));
  // The server gives up a little before voltrim does, so a slow query ends with its reason.
  c->timeout_ = std::to_string(std::max<int64_t>(1, s.Timeout.count() - 500)) + "ms";
  return {std::move(c), Error()};
}

Cost Client::LastCost() const {
  std::lock_guard lock(mu_);
  return cost_;
}

int64_t Client::serverNowMS() const { return base::WallNowMS() + offsetMS_; }

std::string Client::form(const std::string& promql, int64_t atMS) {
  std::string f = "query=" + http_->FormValue(promql) + "&timeout=" + timeout_;
  if (atMS > 0) f += "&time=" + secondsOf(atMS);
  return f;
}

Error Client::query(const base::Context& ctx, std::string_view path, const std::string& form,
                    std::string_view resultType, const SeriesFunc& onSeries,
                    std::vector<std::string>& notes) {
  auto read = [&](long status, ByteSource& body) {
    if (status < 200 || status > 299) return statusError(status, body);
    auto [answer, err] = ReadAnswer(body, resultType, onSeries);
    if (!err) addNotes(notes, answer);
    return err;
  };
  uint64_t bytes = 0;
  Error err = http_->Post(ctx, url_ + std::string(path), form, read, &bytes);
  cost_.Queries++;
  cost_.AnswerBytes += bytes;
  if (err) return Error::Wrap("Prometheus at " + url_ + ": ", err);
  return Error();
}

std::pair<Fleet, Error> Client::Refresh(const base::Context& parent,
                                        std::chrono::milliseconds window) {
  std::lock_guard lock(mu_);
  // One limit for all its queries: a slow server delays the screen by that much at most.
  const base::Context ctx = base::Context::WithTimeout(parent, limit_).first;
  cost_ = Cost{};
  FleetBuilder b;
  std::vector<std::string> notes;
  // The first answer tells the server's time; the other queries are asked at that time, so
  // all of them see the same moment, and no clock of ours enters an age.
  int64_t atMS = 0;
  const auto facts = [&](const Series& s) {
    atMS = s.Points.front().AtMS;
    return b.AddHostFact(s);
  };
  if (Error e = query(ctx, kQueryPath, form(HostQuery(sel_, window), 0), "vector", facts, notes)) {
    return {Fleet{}, e};
  }
  if (atMS == 0) atMS = serverNowMS();
  const std::pair<std::string, SeriesFunc> parts[] = {
      {IdentityQuery(sel_), [&](const Series& s) { return b.AddIdentity(s); }},
      {CardQuery(sel_), [&](const Series& s) { return b.AddCard(s); }},
      {ProcessQuery(sel_), [&](const Series& s) { return b.AddProcess(s); }},
  };
  for (const auto& [promql, onSeries] : parts) {
    if (Error e = query(ctx, kQueryPath, form(promql, atMS), "vector", onSeries, notes)) {
      return {Fleet{}, e};
    }
  }
  offsetMS_ = atMS - base::WallNowMS();
  Fleet f = b.Finish(atMS);
  f.Notes.insert(f.Notes.begin(), notes.begin(), notes.end());
  return {std::move(f), Error()};
}

std::pair<FleetHistory, Error> Client::History(const base::Context& parent,
                                               std::chrono::milliseconds window, int points,
                                               std::string_view instance) {
  std::lock_guard lock(mu_);
  const base::Context ctx = base::Context::WithTimeout(parent, limit_).first;
  cost_ = Cost{};
  points = std::clamp(points, 2, kMaxHistoryPoints);
  // Whole seconds between points: finer than the scrapes gains nothing.
  const int64_t step = std::max<int64_t>(1000, (window.count() / (points - 1) + 999) / 1000 * 1000);
  const int steps = static_cast<int>(std::clamp<int64_t>(window.count() / step + 1, 1, points));
  const int64_t to = serverNowMS() / 1000 * 1000;
  const int64_t from = to - step * (steps - 1);
  Selector sel = sel_;
  if (!instance.empty()) sel = sel.With("instance=" + promString(instance));
  std::string f = "query=" + http_->FormValue(HistoryQuery(sel)) + "&start=" + secondsOf(from) +
                  "&end=" + secondsOf(to) + "&step=" + secondsOf(step) + "&timeout=" + timeout_;
  HistoryBuilder b(from, step, steps);
  std::vector<std::string> notes;
  auto onSeries = [&](const Series& s) { return b.Add(s); };
  if (Error e = query(ctx, kRangePath, f, "matrix", onSeries, notes)) return {FleetHistory{}, e};
  FleetHistory h = b.Finish();
  h.Notes.insert(h.Notes.begin(), notes.begin(), notes.end());
  return {std::move(h), Error()};
}

}  // namespace voltrim::remote
