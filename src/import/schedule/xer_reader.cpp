/*
 * Streams a schedule export from a descriptor and cuts it down to the tables and columns listed in
 * xer_table_fields. Reading::run pulls lines from LineReader, whose hold callback lets holds()
 * judge a line by its first bytes, so that lines of no use are not gathered. Held lines go to
 * handle(), which works as a small state machine: a %T line picks the table, the %F line after it
 * fixes which columns are kept, and %R lines are cut by those positions. The order matters, since
 * rows that come before a field line are dropped.
 */
#include "import/schedule/xer_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/stored_text.hpp"
#include "base/utf8_chars.hpp"
#include "base/utf8_text.hpp"

namespace kv::xer {

namespace {

constexpr std::size_t kBufferBytes = std::size_t(1) << 20;

// Windows-1252 for 80..9F; the five bytes it leaves open stay the C1 control of that number.
constexpr char16_t kCp1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

XerReadError failure(std::string message) { return XerReadError{std::move(message), false}; }

bool starts(std::string_view line, std::string_view marker) { return line.substr(0, marker.size()) == marker; }

// One line at a time from a file descriptor through a fixed buffer. The caller
// decides after the first bytes of each line whether the line is held.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd), buffer_(new char[kBufferBytes]) {}

  // What next() did with a line.
  enum class Outcome { End, Held, Skipped, TooLong, Failed };

  // Reads through the next line feed (or the end of the file). `hold(prefix)`
  // is asked once with the line's first bytes (at least `prefix_bytes`, fewer
  // only when the line is shorter) whether to keep the whole line in `line`.
  template <class Hold>
  Outcome next(std::string& line, std::size_t prefix_bytes, Hold&& hold) {
    line.clear();
    bool any = false, decided = false, held = true;
    while (true) {
      if (pos_ == end_ && !fill()) {
        if (failed_) return Outcome::Failed;
        break;
      }
      any = true;
      const char* start = buffer_.get() + pos_;
      const std::size_t available = end_ - pos_;
      const auto* feed = static_cast<const char*>(std::memchr(start, '\n', available));
      const std::size_t take = feed ? std::size_t(feed - start) + 1 : available;
      bytes_ += take;
      pos_ += take;
      if (held) {
        line.append(start, take);
        // A line can straddle two buffer fills: if the buffer ends after "%T", two bytes are too
        // few to ask about, and the question waits for the next fill.
        if (!decided && (line.size() >= prefix_bytes || feed)) {
          decided = true;
          held = hold(std::string_view(line));
          // From here the rest of the line only moves pos_ on, so a skipped line may have any
          // length and does not meet the size limit.
          if (!held) line.clear();
        }
        // The cheap size test comes first. content_length leaves out the line ending, so exactly
        // 16 MiB of text followed by CR LF still passes.
        if (held && line.size() > kMaxLineBytes && content_length(line) > kMaxLineBytes) return Outcome::TooLong;
      }
      if (feed) break;
    }
    if (!any) return Outcome::End;
    // A last line without a feed and shorter than the prefix was not asked about in the loop.
    if (held && !decided) held = hold(std::string_view(line));
    if (!held) return Outcome::Skipped;
    line.resize(content_length(line));
    return Outcome::Held;
  }

  std::uint64_t bytes() const { return bytes_; }
  const std::string& error() const { return error_; }

 private:
  static std::size_t content_length(std::string_view line) {
    std::size_t n = line.size();
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
    return n;
  }

  bool fill() {
    if (eof_) return false;
    while (true) {
      const ssize_t got = ::read(fd_, buffer_.get(), kBufferBytes);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        failed_ = true;
        error_ = system_text(errno);
        eof_ = true;
        return false;
      }
      pos_ = 0;
      end_ = static_cast<std::size_t>(got);
      if (got == 0) eof_ = true;
      return got > 0;
    }
  }

  int fd_;
  std::unique_ptr<char[]> buffer_;
  std::size_t pos_ = 0, end_ = 0;
  std::uint64_t bytes_ = 0;
  bool eof_ = false, failed_ = false;
  std::string error_;
};

// The text of the rest of a line, without a copy when it is valid UTF-8.
std::string_view decoded(std::string_view bytes, std::string& scratch) {
  // The result points into either `bytes` or `scratch`, so it lasts only until one of them
  // changes; a name that must outlive the line is copied.
  if (is_valid_utf8(bytes)) return bytes;
  scratch = decode_xer_line(bytes);
  return scratch;
}

class Reading {
 public:
  // The progress function and the cancel flag are held by reference and must outlive the object. A
  // total of 0 becomes 1 because report() divides by it.
  Reading(const XerProgress& progress, std::uint64_t total, bool& cancelled)
      : kept_(xer_table_fields()), progress_(progress), total_(total == 0 ? 1 : total), cancelled_(cancelled) {}

  tl::expected<XerTables, XerReadError> run(int fd) {
    LineReader reader(fd);
    std::string line;
    line.reserve(4096);
    std::uint64_t lines = 0;
    bool ended = false;
    while (!ended) {
      const bool first = lines == 0;
      // Six bytes are enough for the longest marker, ERMHDR; the first line asks for nine because
      // a three-byte byte order mark may stand before it.
      auto outcome = reader.next(line, first ? 9 : 6, [&](std::string_view start) {
        if (first && starts(start, "\xEF\xBB\xBF")) start.remove_prefix(3);
        return holds(start);
      });
      if (outcome == LineReader::Outcome::End) break;
      ++lines;
      if (outcome == LineReader::Outcome::Failed) return tl::unexpected(failure("Cannot read the file: " + reader.error()));
      if (outcome == LineReader::Outcome::TooLong) {
        return tl::unexpected(failure(fmt::format("Cannot read the file: line {} is longer than 16 MiB.", lines)));
      }
      if (lines % kReportEveryLines == 0 && report(reader.bytes())) {
        cancelled_ = true;
        return tl::unexpected(XerReadError{std::string(kCancelled), true});
      }
      if (outcome == LineReader::Outcome::Skipped) continue;
      std::string_view text = line;
      if (first && starts(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
      if (text.empty()) continue;
      auto handled = handle(text);
      if (!handled) return tl::unexpected(failure(std::string(handled.error())));
      ended = *handled;
    }
    // The order of these tests picks the message: a file with neither header nor kept table is no
    // schedule at all, and only then does a lack of activities count. A missing end line is held
    // against a file only when a header was seen.
    if (tables_.empty() && !header_) return tl::unexpected(failure(std::string(kNotASchedule)));
    if (tables_.table("TASK").empty()) return tl::unexpected(failure(std::string(kNoActivities)));
    if (header_ && !ended && !end_seen_) return tl::unexpected(failure(std::string(kNoEndLine)));
    if (report(reader.bytes())) cancelled_ = true;
    return std::move(tables_);
  }

 private:
  // Whether a line that begins so is held: the header and the lines outside a
  // kept table are read through; the header only sets its flag.
  bool holds(std::string_view start) {
    if (starts(start, "ERMHDR")) {
      header_ = true;
      return false;
    }
    if (starts(start, "%T\t")) return true;
    // An end line inside an unkept table is read through, but the file is not cut off.
    if (starts(start, "%E")) end_seen_ = true;
    // Inside a kept table each line is held, the end line too, which handle() then answers by
    // stopping the run.
    return current_ != nullptr;
  }

  bool report(std::uint64_t bytes) {
    // With 500 of 1000 bytes read this gives 30. The cap at 60 matters when the total is too
    // small, as for a file of unknown size.
    const auto percent = static_cast<std::uint8_t>(std::min<std::uint64_t>(bytes * 60 / total_, 60));
    return progress_ && progress_(percent);
  }

  // True at the end line.
  tl::expected<bool, std::string> handle(std::string_view line) {
    if (starts(line, "ERMHDR")) {
      header_ = true;
      return false;
    }
    if (starts(line, "%T\t")) {
      std::string name(trim_unicode(decoded(line.substr(3), scratch_)));
      auto it = kept_.find(name);
      // Points into the static map of xer_table_fields, so it stays valid; null makes holds() skip
      // the lines up to the next table line.
      current_ = it == kept_.end() ? nullptr : &it->second;
      current_name_ = current_ ? name : std::string();
      positions_.clear();
      // Until a field line gives the new table its columns, rows must not land in the previous
      // one.
      table_ = nullptr;
      return false;
    }
    if (current_ == nullptr) return false;
    if (starts(line, "%F\t")) {
      fields_line(decoded(line.substr(3), scratch_));
      return false;
    }
    if (starts(line, "%R\t")) {
      if (table_ == nullptr) return false;
      // The count runs over all kept tables together; row 5,000,000 is taken and the next one
      // refused.
      if (rows_ >= kMaxRows) return tl::unexpected(std::string(kTooManyRows));
      ++rows_;
      if (!row_line(decoded(line.substr(3), scratch_))) {
        return tl::unexpected(fmt::format("The schedule (XER file) holds a value longer than 32,767 characters "
                                          "(table {}, row {}).",
                                          current_name_, table_->size()));
      }
      return false;
    }
    return starts(line, "%E");
  }

  // Keeps two lists in step: positions_ has the index of each kept column in the file and names
  // its name, both in file order. For the TASK fields task_id, foo, task_name the positions are 0
  // and 2. A kept column the file lacks gets no place in the table.
  void fields_line(std::string_view text) {
    positions_.clear();
    std::vector<std::string> names;
    std::size_t index = 0;
    for (std::size_t begin = 0;; ++index) {
      const std::size_t tab = text.find('\t', begin);
      std::string_view name = trim_unicode(text.substr(begin, tab == std::string_view::npos ? text.npos : tab - begin));
      for (const std::string& kept : *current_) {
        if (kept == name) {
          positions_.push_back(index);
          names.emplace_back(name);
          break;
        }
      }
      if (tab == std::string_view::npos) break;
      begin = tab + 1;
    }
    // A second field line for the same table replaces what was read for it, so its rows no longer
    // count towards the limit.
    if (XerTable* before = tables_.find(current_name_)) rows_ -= before->size();
    table_ = &tables_.replace(current_name_, XerTable(std::move(names)));
  }

  // False when a kept value is longer than a stored text may be.
  bool row_line(std::string_view text) {
    table_->begin_row();
    std::size_t index = 0, begin = 0;
    bool past_end = false;
    // positions_ ascends, so one walk from left to right finds each cell. With positions 0 and 2,
    // the row A, B, C gives A, then passes two tabs and gives C.
    for (const std::size_t position : positions_) {
      while (!past_end && index < position) {
        const std::size_t tab = text.find('\t', begin);
        if (tab == std::string_view::npos) {
          past_end = true;
        } else {
          begin = tab + 1;
          ++index;
        }
      }
      if (past_end) {
        // A row that ends early still gets a cell for each kept column, so cells and names stay
        // aligned.
        table_->add_cell({});
        continue;
      }
      const std::size_t tab = text.find('\t', begin);
      const std::string_view cell = text.substr(begin, tab == std::string_view::npos ? text.npos : tab - begin);
      // Text has at least as many bytes as characters, so the characters are counted only when the
      // bytes exceed the limit.
      if (cell.size() > kMaxCellChars && count_chars(cell) > kMaxCellChars) return false;
      table_->add_cell(cell);
    }
    return true;
  }

  const std::map<std::string, std::vector<std::string>, std::less<>>& kept_;
  const XerProgress& progress_;
  std::uint64_t total_;
  bool& cancelled_;
  XerTables tables_;
  bool header_ = false;
  bool end_seen_ = false;
  const std::vector<std::string>* current_ = nullptr;
  std::string current_name_;
  XerTable* table_ = nullptr;
  std::vector<std::size_t> positions_;
  std::size_t rows_ = 0;
  std::string scratch_;
};

// Closes the descriptor whatever the outcome.
struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// Built on the first call and kept to the end of the program; Reading relies on that, as it holds
// a reference to the map and a pointer into it.
const std::map<std::string, std::vector<std::string>, std::less<>>& xer_table_fields() {
  static const std::map<std::string, std::vector<std::string>, std::less<>> kFields = {
      {"PROJECT", {"proj_id", "proj_short_name", "last_recalc_date", "plan_start_date", "plan_end_date", "scd_end_date"}},
      {"PROJWBS", {"wbs_id", "proj_id", "parent_wbs_id", "wbs_short_name", "wbs_name", "seq_num", "proj_node_flag"}},
      {"TASK",
       {"task_id", "proj_id", "wbs_id", "clndr_id", "task_code", "task_name", "task_type", "status_code",
        "phys_complete_pct", "total_float_hr_cnt", "target_drtn_hr_cnt", "remain_drtn_hr_cnt", "act_start_date",
        "act_end_date", "early_start_date", "early_end_date", "late_start_date", "late_end_date", "target_start_date",
        "target_end_date", "cstr_type", "cstr_date"}},
      {"TASKPRED", {"task_id", "pred_task_id", "pred_type", "lag_hr_cnt"}},
      {"ACTVTYPE", {"actv_code_type_id", "actv_code_type"}},
      {"ACTVCODE", {"actv_code_id", "actv_code_type_id", "short_name", "actv_code_name"}},
      {"TASKACTV", {"task_id", "actv_code_type_id", "actv_code_id"}},
      {"TASKRSRC", {"task_id", "target_cost", "target_start_date", "target_end_date"}},
      {"CALENDAR", {"clndr_id", "clndr_name", "day_hr_cnt"}},
  };
  return kFields;
}

std::string decode_xer_line(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes below 80 pass unchanged, tabs among them, so decoding moves no cell boundary. Byte 80
    // takes entry 0 of the table, U+20AC; byte E9 is past the table and becomes U+00E9.
    if (b < 0x80) out.push_back(c);
    else append_utf8(b < 0xA0 ? char32_t(kCp1252[b - 0x80]) : char32_t(b), out);
  }
  return out;
}

tl::expected<XerTables, XerReadError> read_xer(int fd, std::uint64_t total, const XerProgress& progress,
                                               bool& cancelled) {
  return Reading(progress, total, cancelled).run(fd);
}

tl::expected<XerTables, XerReadError> read_xer_file(const std::filesystem::path& path, const XerProgress& progress,
                                                    bool& cancelled) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(failure("Cannot open the file: " + system_text(errno)));
  FileCloser closer{fd};
  struct stat info {};
  const std::uint64_t size = ::fstat(fd, &info) == 0 && info.st_size > 0 ? std::uint64_t(info.st_size) : 1;
  return read_xer(fd, size, progress, cancelled);
}

}  // namespace kv::xer
