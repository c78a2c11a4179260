/*
 * Reads a bill of quantities from a PDF or a workbook into an import preview. read_boq_file
 * chooses the route by extension: a PDF's page texts go through assemble_pdf_lines, which sorts
 * text lines into items and headings, and then parse_pdf_boq, which builds rows, totals per bill
 * and findings. Other files go to the workbook reader. Quantities, rates and amounts travel
 * between the two PDF steps as text with the commas removed, and each line carries the bill it was
 * found under.
 */
#include "import/boq/file.hpp"

#include <wctype.h>

#include <map>

#include <fmt/format.h>
#include <re2/re2.h>

#include "base/utf8_chars.hpp"
#include "import/boq/workbook_reader.hpp"
#include "import/pdf_text.hpp"
#include "base/decimal.hpp"
#include "base/utf8_text.hpp"

namespace kv::import {

namespace {

// The three patterns of BOQ lines, built once.
struct Patterns {
  // "Bill No. 3 - Earthworks" gives no = "3" and name = "Earthworks"; the name may be empty.
  RE2 bill{R"((?i)^\s*bill\s*(?:no\.?|number)?\s*(?P<no>[A-Z0-9]+)\s*[-–—:.]?\s*(?P<name>.*)$)"};
  // The description is lazy and the numbers are anchored to the line's end, so "1.2 Excavate
  // trench m3 10 5.50 55.00" splits into reference 1.2, unit m3, quantity 10, rate 5.50 and amount
  // 55.00. The amount is optional.
  RE2 item{
      R"((?i)^\s*(?P<ref>[A-Z]{0,3}\d+(?:[.\-/]\d+)*[a-z]?)\s+(?P<desc>.+?)\s+(?P<unit>(?:m3|m³|cum|m2|m²|sqm|lm|rm|m|nos?|nr|no\.|each|ea|pcs|kg|kgs|t|tons?|tonnes?|ls|l\.s\.|lump\s*sum|sum|item|set|day|days|week|month|months|hr|hrs))\s+(?P<qty>-?[\d,]+(?:\.\d+)?)\s+(?P<rate>-?[\d,]+(?:\.\d+)?)(?:\s+(?P<amount>-?[\d,]+(?:\.\d+)?))?\s*$)"};
  // Unlike the other two patterns this one minds case: the description must begin with a capital
  // and have at least three characters.
  RE2 heading{R"(^\s*(?P<ref>[A-Z]{0,3}\d+(?:[.\-/]\d+)*[a-z]?)\s+(?P<desc>[A-Z].{2,})$)"};
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// The named groups of a match: group name → captured text (empty when the group did not take part).
struct Match {
  std::map<std::string, std::string> groups;
  bool matched(const std::string& name) const { return groups.count(name) > 0; }
  std::string get(const std::string& name) const {
    auto it = groups.find(name);
    return it == groups.end() ? std::string() : it->second;
  }
};

std::optional<Match> match(const RE2& re, std::string_view text) {
  int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> sub(static_cast<std::size_t>(n));
  if (!re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, sub.data(), n)) {
    return std::nullopt;
  }
  Match m;
  for (const auto& [name, index] : re.NamedCapturingGroups()) {
    const auto& piece = sub[static_cast<std::size_t>(index)];
    // Groups that took no part have a null pointer and are left out of the map, which get() then
    // reports as empty text.
    if (piece.data() != nullptr) m.groups[name] = std::string(piece.data(), piece.size());
  }
  return m;
}

std::string without_commas(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ',') out += c;
  }
  return out;
}

bool has_letter(std::string_view text) {
  while (!text.empty()) {
    Utf8Char c = decode_utf8(text);
    // A length of 0 means nothing could be decoded here; stepping over one byte keeps the loop
    // moving.
    if (c.length == 0) {
      text.remove_prefix(1);
      continue;
    }
    if (iswalpha(static_cast<wint_t>(c.cp))) return true;
    text.remove_prefix(c.length);
  }
  return false;
}

bool has_digit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
  return out;
}

// Drops digits past the second place without rounding up, so 12.349 becomes 12.34. If the rescale
// gives no result, the value is returned uncut.
Decimal two_places_cut(const Decimal& value) {
  auto cut = value.round_dp(2, Rounding::TowardZero).rescale(2);
  return cut ? *cut : value;
}

// When checked_add gives no sum, the total stays as it was and that value is not counted.
Decimal add_or_keep(const Decimal& total, const Decimal& value) {
  auto sum = total.checked_add(value);
  return sum ? *sum : total;
}

}  // namespace

// Classifies each line in turn as item, bill title, skipped line, heading or continuation. The
// current bill outlives the page loop, so items on later pages stay under it until another bill
// title appears.
std::vector<PdfBoqLine> assemble_pdf_lines(const std::vector<std::string>& pages) {
  const Patterns& p = patterns();
  std::vector<PdfBoqLine> records;
  std::optional<std::string> bill_no, bill_name;
  for (std::size_t page_index = 0; page_index < pages.size(); ++page_index) {
    auto page = std::uint32_t(page_index + 1);
    std::string_view text = pages[page_index];
    while (!text.empty()) {
      std::size_t end = text.find('\n');
      std::string_view raw = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
      std::string line(trim_unicode(raw));
      if (line.empty()) continue;

      auto item = match(p.item, line);
      if (!item) {
        if (auto bill = match(p.bill, line)) {
          bill_no = bill->get("no");
          std::string name(trim_unicode(bill->get("name")));
          // A title without a name clears the previous bill's name, which would otherwise stick to
          // the new number.
          bill_name = name.empty() ? std::nullopt : std::optional<std::string>(name);
          continue;
        }
      }
      if (item) {
        PdfBoqLine r;
        r.ref = item->get("ref");
        r.description = std::string(trim_unicode(item->get("desc")));
        r.unit = item->get("unit");
        r.qty = without_commas(item->get("qty"));
        r.rate = without_commas(item->get("rate"));
        r.amount = without_commas(item->get("amount"));
        r.bill_no = bill_no;
        r.bill_name = bill_name;
        r.page = page;
        records.push_back(std::move(r));
        continue;
      }
      std::string lower = lower_ascii(line);
      // These lines must be dropped before the continuation step, which would append them to the
      // description of the record above.
      if (lower.starts_with("total") || lower.starts_with("carried") || lower.starts_with("brought") ||
          lower.starts_with("page ") || lower.starts_with("item description")) {
        continue;
      }
      if (auto heading = match(p.heading, line)) {
        std::string desc = heading->get("desc");
        // A short description containing a digit is not taken as a heading: "3 Grade C25" is
        // refused, while "3 Concrete grade C25" is accepted because its description exceeds 12
        // bytes. A refused line can still become a continuation.
        if (!has_digit(desc) || desc.size() > 12) {
          PdfBoqLine r;
          r.ref = heading->get("ref");
          r.description = std::string(trim_unicode(desc));
          r.bill_no = bill_no;
          r.bill_name = bill_name;
          r.page = page;
          r.heading = true;
          records.push_back(std::move(r));
          continue;
        }
      }
      // Wrapped text joins the latest record, item or heading, but only on the same page, so the
      // first lines of a new page never extend a record from the page before. Lines without a
      // letter, such as bare page numbers, are ignored.
      if (!records.empty() && records.back().page == page && has_letter(line) && line.size() <= 199) {
        records.back().description += " " + line;
      }
    }
  }
  return records;
}

// Makes one pass for rows and findings, then a second for the bill totals. The rounding check and
// the "nothing recognised" finding come last because they need the finished rows.
boq::ImportPreview parse_pdf_boq(const std::vector<PdfBoqLine>& lines, std::uint32_t pages) {
  boq::ImportPreview preview;
  std::optional<std::string> summary_ref;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const PdfBoqLine& line = lines[i];
    boq::ImportRow row;
    if (line.heading) {
      // The trailing dot keeps heading "1" from claiming item "10.1".
      std::string prefix = line.ref + ".";
      bool keep = false;
      // A heading is kept only if a line below it, up to and including the next heading, has a
      // reference under its own. The reference is tested before the stop, so heading "2" directly
      // followed by heading "2.1" is kept.
      for (std::size_t j = i + 1; j < lines.size(); ++j) {
        if (lines[j].ref.starts_with(prefix)) {
          keep = true;
          break;
        }
        if (lines[j].heading) break;
      }
      if (!keep) continue;
      row.is_summary = true;
      summary_ref = line.ref;
    } else {
      // Compared with the last heading that was kept: after heading "2", item "2.1" is a sub-item
      // and "3.1" is not. A dropped heading leaves summary_ref unchanged.
      row.is_sub_item = summary_ref && line.ref.starts_with(*summary_ref + ".");
      auto q = parse_decimal(line.qty), r = parse_decimal(line.rate), a = parse_decimal(line.amount);
      if (q && r && a) {
        auto product = q->checked_mul(*r);
        auto diff = product ? product->round_dp(2).checked_sub(*a) : std::nullopt;
        // A product or difference that cannot be computed leaves `diff` empty and is reported as a
        // mismatch too. Lines where one of the three numbers does not parse are not checked.
        if (!diff || diff->abs() > Decimal::from_c(1)) {
          preview.findings.push_back(
              {"warn", fmt::format("Page {}, item {}", line.page, line.ref),
               fmt::format("Quantity × rate ({} × {}) does not match the amount {}.", line.qty, line.rate,
                           boq::finding_money(*a)),
               "Check the item in the PDF; the quantity and rate are imported, the amount is recalculated."});
        }
      }
    }
    row.bill_no = line.bill_no;
    row.reference = line.ref;
    row.description = line.description;
    row.unit = line.unit;
    row.qty = line.qty;
    row.rate = line.rate;
    row.remarks = fmt::format("PDF page {}", line.page);
    preview.rows.push_back(std::move(row));
  }

  struct Totals {
    Decimal computed, stated;
  };
  // Runs parallel to preview.bills: both grow together below, so index k means the same bill in
  // each.
  std::vector<Totals> totals;
  for (const PdfBoqLine& line : lines) {
    if (line.heading) continue;
    // Items found before any bill title count under bill "1", together with those of a bill
    // actually numbered 1.
    std::string no = line.bill_no.value_or("1");
    auto it = std::find_if(preview.bills.begin(), preview.bills.end(), [&](const auto& b) { return b.no == no; });
    if (it == preview.bills.end()) {
      preview.bills.push_back({no, line.bill_name.value_or("Bill " + no), 0, "", ""});
      totals.push_back({});
      // push_back may reallocate and invalidate the iterator, so it is set again to the new last
      // element.
      it = preview.bills.end() - 1;
    }
    auto k = std::size_t(it - preview.bills.begin());
    ++it->items;
    // `computed` adds up amounts derived from quantity and rate, `stated` the amounts printed in
    // the PDF, so the two can be compared for each bill.
    totals[k].computed = add_or_keep(totals[k].computed, boq::stored_line_amount(line.qty, line.rate));
    auto amount = parse_decimal(line.amount);
    if (amount) totals[k].stated = add_or_keep(totals[k].stated, *amount);
  }
  for (std::size_t k = 0; k < preview.bills.size(); ++k) {
    // The cut is made once, on the finished sum, so this step does not lose a fraction on every
    // line.
    preview.bills[k].computed = two_places_cut(totals[k].computed).to_plain_string();
    preview.bills[k].stated = two_places_cut(totals[k].stated).to_plain_string();
  }
  if (auto rounding = boq::rounding_finding(preview.rows)) preview.findings.push_back(std::move(*rounding));
  if (preview.rows.empty()) {
    preview.findings.push_back({"bad", "PDF", fmt::format("No BOQ items were recognised in {} page(s).", pages),
                                "Use an Excel copy of the BOQ, or switch on the AI assistant to read this layout."});
  }
  return preview;
}

std::string file_extension(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  std::size_t dot = name.rfind('.');
  // A name whose only dot comes first, such as ".pdf", has no extension, whereas "BOQ.PDF" gives
  // "pdf".
  if (name == ".." || dot == std::string::npos || (dot == 0 && name.find('.', 1) == std::string::npos)) return {};
  return lower_ascii(std::string_view(name).substr(dot + 1));
}

Result<boq::ImportPreview> read_boq_file(const std::filesystem::path& path) {
  if (file_extension(path) == "pdf") {
    auto pages = read_pdf_text(path);
    if (!pages) return fail(CommandError::invalid(pages.error()));
    return parse_pdf_boq(assemble_pdf_lines(*pages), static_cast<std::uint32_t>(pages->size()));
  }
  auto preview = read_boq_workbook(path);
  if (!preview) return fail(CommandError::invalid(preview.error()));
  return std::move(*preview);
}

}  // namespace kv::import
