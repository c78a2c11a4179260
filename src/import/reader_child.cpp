/*
 * Runs the xls and PDF readers in a separate program under memory and time limits, so that a file
 * which crashes or exhausts its reader costs the application one refusal. The caller's side starts
 * the child, decodes tagged records from a pipe and ends the child; reader_child_main is the other
 * side, which sets its limits, reads the file and writes the records. Writer and reader must agree
 * on the order and width of every field. Once start_child has succeeded, each way out must go
 * through end_child exactly once, since that closes the pipe and reaps the process.
 */
#include "import/reader_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>

#include <fmt/format.h>

#include "import/pdf_text.hpp"

extern char** environ;

namespace kv::import {

namespace {

// The most bytes a child's answer may hold: every cell and text a workbook
// may hold (kMaxCells, kMaxCellTextBytes) with room to spare, or a PDF's text.
constexpr std::uint64_t kMaxAnswerBytes = 512ull << 20;
// The first descriptor after the three standard ones. start_child places the pipe there and
// AnswerWriter writes to it without being told.
constexpr int kAnswerFd = 3;
// The child's status when the read needed more memory than its limit.
constexpr int kOutOfMemoryExit = 4;

// The records of an answer: a tag byte, then the record's fields. Numbers are
// little-endian; a text is its byte count (u32) and its bytes.
enum Tag : char {
  kWorkbook = 'W',  // u8 date1904
  kSheet = 'S',     // text name, u32 count of its cells
  kCell = 'C',      // u32 row, u32 column, u8 type, the value (u8, i64, f64 or text)
  kFormula = 'F',   // u32 row, u32 column, text
  kPage = 'P',      // text
  kDone = 'K',      // the answer is whole
  kFailed = 'X',    // u8 wrong kind, text: the read's own refusal
};

const char* const kStopped = "the file is damaged: its reader stopped on it";
const char* const kGarbled = "the file is damaged: its reader answered in a form that cannot be read";
const char* const kTooLong = "the file could not be read in the time a read may take";
const char* const kTooLarge = "the file needs more memory than a read may take";

// Guards the two settings below. It is not recursive, so no function may call another that locks
// it while holding it.
std::mutex g_settings_mutex;
ReaderLimits g_limits;
std::filesystem::path g_program;

// --- The answer, written by the child ------------------------------------------

class AnswerWriter {
 public:
  // Sends what is still buffered on an ordinary return; std::_Exit skips this.
  ~AnswerWriter() { flush(); }
  void u8(std::uint8_t v) { out_.push_back(char(v)); spill(); }
  // Numbers are copied as they lie in memory, which works because both ends run on the same
  // machine.
  void u32(std::uint32_t v) { bytes(&v, 4); }
  void i64(std::int64_t v) { bytes(&v, 8); }
  void f64(double v) { bytes(&v, 8); }
  void text(std::string_view t) {
    u32(static_cast<std::uint32_t>(t.size()));
    out_.append(t);
    spill();
  }
  void flush() {
    // A pipe may take part of the data, so the loop goes on from `at` until all of it is written.
    for (std::size_t at = 0; at < out_.size();) {
      const ssize_t n = ::write(kAnswerFd, out_.data() + at, out_.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) std::_Exit(3);  // the caller is gone
      at += std::size_t(n);
    }
    out_.clear();
  }

 private:
  void bytes(const void* p, std::size_t n) {
    out_.append(static_cast<const char*>(p), n);
    spill();
  }
  void spill() {
    // Gathers small fields into writes of about 64 KiB, which saves a system call per field and
    // keeps the buffer from growing with the answer.
    if (out_.size() >= (1u << 16)) flush();
  }
  std::string out_;
};

// The field order here is the one read_cell and its caller expect; a new cell type needs a branch
// on both sides. An empty cell sends its type and no value.
void write_cell(AnswerWriter& w, std::uint32_t row, std::uint32_t col, const CellValue& v) {
  w.u8(kCell);
  w.u32(row);
  w.u32(col);
  w.u8(static_cast<std::uint8_t>(v.type));
  switch (v.type) {
    case CellValue::Type::Empty: break;
    case CellValue::Type::Bool: w.u8(v.flag); break;
    case CellValue::Type::Error: w.u8(static_cast<std::uint8_t>(v.error)); break;
    case CellValue::Type::Int: w.i64(v.integer); break;
    case CellValue::Type::Float:
    case CellValue::Type::DateTime: w.f64(v.number); break;
    case CellValue::Type::String:
    case CellValue::Type::DateTimeIso:
    case CellValue::Type::DurationIso: w.text(v.text); break;
  }
}

void write_workbook(AnswerWriter& w, const WorkbookData& data) {
  w.u8(kWorkbook);
  w.u8(data.date1904);
  for (const Sheet& sheet : data.sheets) {
    w.u8(kSheet);
    w.text(sheet.name);
    const SheetCells& cells = sheet.cells;
    std::size_t count = 0;
    // The count is sent ahead of the cells, so it is summed first; the receiver uses it to reserve
    // room.
    for (const SheetRow& row : cells.stored_rows) count += row.cells.size();
    w.u32(static_cast<std::uint32_t>(count));
    for (const SheetRow& row : cells.stored_rows) {
      // Stored positions are relative to the sheet's used range and are sent as absolute ones:
      // first_row 4 and index 2 go out as row 6. Formula positions below are sent as they stand.
      for (const RowCell& cell : row.cells) write_cell(w, cells.first_row + row.index, cells.first_col + cell.col, cell.value);
    }
    for (const auto& [pos, formula] : sheet.formulas) {
      w.u8(kFormula);
      w.u32(pos.first);
      w.u32(pos.second);
      w.text(formula);
    }
  }
  // Without this closing record the caller treats the answer as cut short and refuses it.
  w.u8(kDone);
}

void write_failure(AnswerWriter& w, bool wrong_kind, std::string_view text) {
  w.u8(kFailed);
  w.u8(wrong_kind);
  w.text(text);
}

// What KORVATA_READER_TEST asks the child to do instead of reading.
[[noreturn]] void misbehave(std::string_view how) {
  // Each mode leads to a different ending in end_child: "crash" dies by a signal and "grow" runs
  // into the memory limit.
  if (how == "crash") std::raise(SIGSEGV);
  if (how == "grow") {
    std::vector<std::string> held;
    for (;;) held.emplace_back(std::size_t(1) << 20, 'x');
  }
  if (how == "hang") {
    // Sleeping uses no processor time, so the caller's deadline is what ends this one.
    for (;;) ::pause();
  }
  // Any other value spins until the processor limit strikes. The empty asm statement keeps the
  // compiler from treating the loop as having no effect.
  for (std::uint64_t n = 0;; ++n) asm volatile("" : "+r"(n));
}

// Sends the answer and ends: the caller has it whole without waiting for the
// read's memory to be freed.
[[noreturn]] void answered(AnswerWriter& out) {
  // Must come first, because std::_Exit runs no destructors and the buffered rest would be lost.
  out.flush();
  std::_Exit(0);
}

void limit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit value{soft, hard};
  ::setrlimit(resource, &value);
}

// --- The answer, read by the caller --------------------------------------------

// Bytes of the child's pipe, each wait bounded by the read's deadline and the
// whole by kMaxAnswerBytes.
class AnswerReader {
 public:
  enum class Stop { None, End, Timeout, TooLong, Garbled };
  // The descriptor is borrowed: end_child closes it.
  AnswerReader(int fd, std::chrono::steady_clock::time_point deadline) : fd_(fd), deadline_(deadline) {}

  Stop stop() const { return stop_; }
  // Keeps an earlier reason, so that a read that failed on its deadline is not reported as a
  // garbled answer.
  void garbled() { if (stop_ == Stop::None) stop_ = Stop::Garbled; }

  // Copies piece by piece, since a value may straddle two fills of the buffer. On false, part of
  // `into` may already be overwritten.
  bool get(void* into, std::size_t n) {
    auto* out = static_cast<char*>(into);
    while (n > 0) {
      if (at_ == end_ && !fill()) return false;
      const std::size_t take = std::min(n, end_ - at_);
      std::memcpy(out, buf_ + at_, take);
      at_ += take;
      out += take;
      n -= take;
    }
    return true;
  }
  bool u8(std::uint8_t& v) { return get(&v, 1); }
  bool u32(std::uint32_t& v) { return get(&v, 4); }
  bool text(std::string& t) {
    std::uint32_t size = 0;
    if (!u32(size)) return false;
    // The size comes from the child and is checked before memory is set aside for it. What remains
    // is the limit less the bytes already consumed: with 65536 received and 65000 of them unread,
    // 536 are consumed, so up to 536870376 may follow.
    if (size > kMaxAnswerBytes - total_ + (end_ - at_)) {
      stop_ = Stop::TooLong;
      return false;
    }
    t.resize(size);
    return get(t.data(), size);
  }

 private:
  // Called when the buffer is used up, since it overwrites it. Once a stop is recorded, later
  // calls fail at once.
  bool fill() {
    if (stop_ != Stop::None) return false;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        stop_ = Stop::Timeout;
        return false;
      }
      pollfd p{fd_, POLLIN, 0};
      // The milliseconds were rounded down, so one is added to keep poll from waking just short of
      // the deadline: 10.7 ms left waits 11. The cap of a minute keeps the value within an int,
      // and the loop then works out the remaining time afresh.
      const int ready = ::poll(&p, 1, int(std::min<std::int64_t>(left.count() + 1, 60'000)));
      if (ready < 0 && errno != EINTR) {
        stop_ = Stop::End;
        return false;
      }
      // A wait that ran out or was interrupted goes back to the deadline test.
      if (ready <= 0) continue;
      const ssize_t n = ::read(fd_, buf_, sizeof buf_);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // Zero means the write end is closed: the child has exited or died. end_child finds out
      // which from its status.
      if (n <= 0) {
        stop_ = Stop::End;
        return false;
      }
      total_ += std::uint64_t(n);
      if (total_ > kMaxAnswerBytes) {
        stop_ = Stop::TooLong;
        return false;
      }
      at_ = 0;
      end_ = std::size_t(n);
      return true;
    }
  }

  int fd_;
  std::chrono::steady_clock::time_point deadline_;
  Stop stop_ = Stop::None;
  std::uint64_t total_ = 0;
  // The unread bytes are buf_[at_] up to, but not including, buf_[end_].
  std::size_t at_ = 0, end_ = 0;
  char buf_[1 << 16];
};

bool read_cell(AnswerReader& in, CellValue& v) {
  std::uint8_t type = 0;
  if (!in.u8(type)) return false;
  // Checked before the cast, so a damaged byte never becomes a type outside the enumeration; the
  // error code below is treated alike.
  if (type > static_cast<std::uint8_t>(CellValue::Type::Error)) {
    in.garbled();
    return false;
  }
  v = {};
  v.type = static_cast<CellValue::Type>(type);
  switch (v.type) {
    case CellValue::Type::Empty: return true;
    case CellValue::Type::Bool: {
      std::uint8_t flag = 0;
      if (!in.u8(flag)) return false;
      v.flag = flag != 0;
      return true;
    }
    case CellValue::Type::Error: {
      std::uint8_t error = 0;
      if (!in.u8(error)) return false;
      if (error > static_cast<std::uint8_t>(CellError::GettingData)) {
        in.garbled();
        return false;
      }
      v.error = static_cast<CellError>(error);
      return true;
    }
    case CellValue::Type::Int: return in.get(&v.integer, 8);
    case CellValue::Type::Float:
    case CellValue::Type::DateTime: return in.get(&v.number, 8);
    case CellValue::Type::String:
    case CellValue::Type::DateTimeIso:
    case CellValue::Type::DurationIso: return in.text(v.text);
  }
  return false;
}

// A running child and the end of its pipe.
struct Child {
  pid_t pid = -1;
  int fd = -1;
  // Set once at the start and covering the whole answer, so a child that sends a little at a time
  // gains no extra time.
  std::chrono::steady_clock::time_point deadline;
};

// Starts the reader program on `path`; the failure is the refusal's text.
tl::expected<Child, std::string> start_child(std::string_view kind, const std::filesystem::path& path) {
  ReaderLimits limits;
  std::filesystem::path program;
  {
    std::lock_guard lock(g_settings_mutex);
    // The settings are copied under the lock, so a change made meanwhile applies to the next
    // child.
    limits = g_limits;
    program = g_program;
  }
  // Done after the lock is released, because reader_program takes the same mutex.
  if (program.empty()) program = reader_program();
  if (::access(program.c_str(), X_OK) != 0) {
    return tl::unexpected(fmt::format("the file reader {} is missing", program.string()));
  }
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::absolute(path, ec);
  // The order is the one reader_child_main reads: program, kind, path, memory, processor seconds.
  // The path is made absolute where possible and otherwise passed as given.
  std::vector<std::string> args = {program.string(), std::string(kind), ec ? path.string() : file.string(),
                                   std::to_string(limits.memory_bytes), std::to_string(limits.cpu_seconds)};
  std::vector<char*> argv;
  // These pointers lead into the strings of `args`, which must stay unchanged until the spawn is
  // over. The list ends with a null pointer, as exec requires.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  // Close-on-exec keeps another program started at the same moment from inheriting the write end.
  // The caller also closes its own copy after the spawn; while any copy stays open, the reader
  // would never see the end of the answer.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return tl::unexpected(fmt::format("the file reader could not be started ({})", std::strerror(errno)));
  }
  ::fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);  // a large answer in fewer turns; the default where refused
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The duplicate in the child is not close-on-exec, so it survives into the reader program.
  posix_spawn_file_actions_adddup2(&actions, fds[1], kAnswerFd);
  // No descriptor of the application (the workspace, its sockets) reaches the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, kAnswerFd + 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  // Blocked and ignored signals pass through exec. An empty mask and default actions make sure
  // that SIGXCPU and the rest end the child whatever the application has set for itself.
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  Child child;
  const int spawned = ::posix_spawn(&child.pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    // posix_spawn returns the error number itself, so errno is not consulted.
    return tl::unexpected(fmt::format("the file reader could not be started ({})", std::strerror(spawned)));
  }
  child.fd = fds[0];
  child.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.wall_seconds);
  return child;
}

// Ends the child (it is done with or past its time) and says how it ended
// when its answer was not whole: the refusal's text.
std::string end_child(Child& child, AnswerReader::Stop stop) {
  ::close(child.fd);
  ::kill(child.pid, SIGKILL);
  int status = 0;
  // Waiting reaps the child, so no zombie is left, and an interrupted wait is tried again. A child
  // that had ended before the kill keeps its own status, which the tests below rely on.
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  switch (stop) {
    case AnswerReader::Stop::Timeout: return kTooLong;
    case AnswerReader::Stop::TooLong: return kTooLarge;
    case AnswerReader::Stop::Garbled: return kGarbled;
    case AnswerReader::Stop::None:
    case AnswerReader::Stop::End: break;
  }
  // The answer merely ended, so the status gives the reason: SIGXCPU means the processor limit,
  // kOutOfMemoryExit the memory limit, and anything else a reader that broke down.
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) return kTooLong;
  if (WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemoryExit) return kTooLarge;
  return kStopped;
}

}  // namespace

ReaderLimits reader_limits() {
  std::lock_guard lock(g_settings_mutex);
  return g_limits;
}

void set_reader_limits(const ReaderLimits& limits) {
  std::lock_guard lock(g_settings_mutex);
  g_limits = limits;
}

// The program set by set_reader_program, or else korvata-reader in the directory of the running
// executable. If that directory cannot be found, the current one is used.
std::filesystem::path reader_program() {
  {
    std::lock_guard lock(g_settings_mutex);
    if (!g_program.empty()) return g_program;
  }
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (ec ? std::filesystem::path(".") : self.parent_path()) / "korvata-reader";
}

void set_reader_program(std::filesystem::path program) {
  std::lock_guard lock(g_settings_mutex);
  g_program = std::move(program);
}

FormatResult read_xls_in_child(const std::filesystem::path& path) {
  using Fail = tl::unexpected<FormatFailure>;
  // Tested in this process first, so a file that fails the container check costs no child.
  if (auto not_xls = xls_container_failure(path)) return Fail(std::move(*not_xls));
  auto child = start_child("xls", path);
  if (!child) return Fail(FormatFailure{false, std::move(child.error())});
  AnswerReader in(child->fd, child->deadline);
  auto fail = [&](std::string text) { return Fail(FormatFailure{false, std::move(text)}); };
  std::uint8_t tag = 0, flag = 0;
  // The first record decides: a refusal, a workbook, or something that is neither.
  if (!in.u8(tag)) return fail(end_child(*child, in.stop()));
  if (tag == kFailed) {
    std::string text;
    if (!in.u8(flag) || !in.text(text)) return fail(end_child(*child, in.stop()));
    // The returned text is dropped here, as the child's own refusal says more; the call is still
    // needed to close the pipe and reap the process.
    end_child(*child, in.stop());
    return Fail(FormatFailure{flag != 0, std::move(text)});
  }
  if (tag != kWorkbook || !in.u8(flag)) {
    in.garbled();
    return fail(end_child(*child, in.stop()));
  }
  // The cells are laid out again here under the workbook's limits, so what
  // the caller gets meets every rule a reader in this process applies.
  WorkbookData data;
  data.date1904 = flag != 0;
  CellBudget budget;
  // The sheet being filled, or none before the first sheet record.
  std::optional<SheetBuilder> sheet;
  std::string name;
  // Closes the open sheet and adds it to the workbook; before the first sheet it does nothing. The
  // builder is cleared even when finishing fails.
  auto finish_sheet = [&]() -> tl::expected<void, std::string> {
    if (!sheet) return {};
    auto done = std::move(*sheet).finish();
    sheet.reset();
    if (!done) return tl::unexpected(std::move(done.error()));
    data.sheets.push_back(std::move(*done));
    return {};
  };
  for (;;) {
    if (!in.u8(tag)) return fail(end_child(*child, in.stop()));
    if (tag == kDone) break;
    if (tag == kSheet) {
      std::uint32_t count = 0;
      if (!in.text(name) || !in.u32(count)) return fail(end_child(*child, in.stop()));
      // There is no record for the end of a sheet, so the next sheet record closes the one before
      // it.
      if (auto done = finish_sheet(); !done) {
        end_child(*child, in.stop());
        return fail(std::move(done.error()));
      }
      sheet.emplace(name, &budget);
      sheet->reserve(count);  // within what the budget has left
      continue;
    }
    std::uint32_t row = 0, col = 0;
    // An unknown tag, or a cell or formula ahead of any sheet, means the stream makes no sense.
    if ((tag != kCell && tag != kFormula) || !sheet) {
      in.garbled();
      return fail(end_child(*child, in.stop()));
    }
    if (!in.u32(row) || !in.u32(col)) return fail(end_child(*child, in.stop()));
    tl::expected<void, std::string> put;
    if (tag == kCell) {
      CellValue value;
      if (!read_cell(in, value)) return fail(end_child(*child, in.stop()));
      put = sheet->put(row, col, std::move(value));
    } else {
      std::string formula;
      if (!in.text(formula)) return fail(end_child(*child, in.stop()));
      put = sheet->put_formula(row, col, std::move(formula));
    }
    // The builder refused the position or the amount. The child may still be writing, so it is
    // ended before the refusal is returned.
    if (!put) {
      end_child(*child, in.stop());
      return fail(fmt::format("sheet {}: {}", name, put.error()));
    }
  }
  end_child(*child, in.stop());
  // The last sheet has no successor to close it. The child is already reaped, so a failure here
  // needs no more cleaning up.
  if (auto done = finish_sheet(); !done) return fail(std::move(done.error()));
  return data;
}

tl::expected<std::vector<std::string>, std::string> read_pdf_pages_in_child(const std::filesystem::path& path) {
  auto no_text = [](std::string_view why) { return tl::unexpected(pdf_no_text(why)); };
  auto child = start_child("pdf", path);
  // Failures of the child itself are wrapped by pdf_no_text, while a refusal sent by the child
  // arrives with its full wording and is passed on unchanged.
  if (!child) return no_text(child.error());
  AnswerReader in(child->fd, child->deadline);
  std::vector<std::string> pages;
  for (;;) {
    std::uint8_t tag = 0, flag = 0;
    if (!in.u8(tag)) return no_text(end_child(*child, in.stop()));
    if (tag == kDone) break;
    if (tag == kFailed) {
      std::string text;
      if (!in.u8(flag) || !in.text(text)) return no_text(end_child(*child, in.stop()));
      end_child(*child, in.stop());
      return tl::unexpected(std::move(text));  // read_pdf_pages' own refusal, whole
    }
    if (tag != kPage) {
      in.garbled();
      return no_text(end_child(*child, in.stop()));
    }
    // The page is added before its text is read into it; if that read fails, the whole list is
    // dropped, so a half-read page never reaches the caller.
    std::string& page = pages.emplace_back();
    if (!in.text(page)) return no_text(end_child(*child, in.stop()));
  }
  end_child(*child, in.stop());
  return pages;
}

// The child's side, with the arguments start_child builds. Status 2 means a wrong argument count
// or an unknown kind, which the caller sees as a reader that stopped.
int reader_child_main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string_view kind = argv[1];
  const std::filesystem::path path = argv[2];
  const rlim_t memory = std::strtoull(argv[3], nullptr, 10);
  const rlim_t cpu = std::strtoull(argv[4], nullptr, 10);
  // The limits hold before the file is touched; a crash leaves no core behind.
  limit(RLIMIT_AS, memory, memory);
  // At the soft limit the kernel sends SIGXCPU, which end_child reports as too much time; the hard
  // limit one second later kills a process that survived it.
  limit(RLIMIT_CPU, cpu, cpu + 1);
  limit(RLIMIT_CORE, 0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  AnswerWriter out;
  try {
    // An unset or empty variable leaves the read as normal.
    if (const char* test = std::getenv("KORVATA_READER_TEST"); test && *test) misbehave(test);
    if (kind == "xls") {
      FormatResult read = read_xls(path);
      if (read) {
        write_workbook(out, *read);
      } else {
        write_failure(out, read.error().wrong_kind, read.error().text);
      }
      answered(out);
    } else if (kind == "pdf") {
      auto read = read_pdf_pages(path);
      if (read) {
        // Pages are sent after the whole PDF has been read, so a refusal never follows pages
        // already sent.
        for (const std::string& page : *read) {
          out.u8(kPage);
          out.text(page);
        }
        out.u8(kDone);
      } else {
        write_failure(out, false, read.error());
      }
      answered(out);
    } else {
      return 2;
    }
  } catch (const std::bad_alloc&) {
    std::_Exit(kOutOfMemoryExit);  // what is written of the answer stays unsent
  }
  return 2;
}

}  // namespace kv::import
