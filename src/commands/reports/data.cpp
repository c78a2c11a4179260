/*
 * Turns a catalogue row into a finished document: the heading is filled from the row, the project
 * and today's date, the row's builder adds the body, and translation comes last so that it covers
 * both.
 */
#include "commands/reports/data.hpp"

#include "auth/gate.hpp"
#include "base/clock.hpp"
#include "base/local_date.hpp"
#include "base/type_desc.hpp"
#include "commands/wire_record.hpp"
#include "domain/calendar_date.hpp"
#include "domain/reports/arabic_edition.hpp"
#include "repo/projects/project_heading.hpp"

namespace kv {

namespace {
const TypeRegistration kReportParamsType{described_type<ReportParams>()};
}  // namespace

Result<ReportDoc> build_report_data(Connection& conn, const Session& session, std::int32_t project_id,
                                    std::string_view key, const ReportParams& params, boq::BoqFigureCache* boq_cache) {
  const ReportDef* def = find_report(key);
  if (!def) return fail(CommandError::invalid(kUnknownReport));
  const ProjectHeading heading = KV_TRY(project_title_and_currency(conn, project_id));
  ReportDoc doc;
  doc.key = std::string(key);
  doc.title = std::string(def->title);
  doc.project = heading.title;
  doc.currency = heading.currency;
  doc.date = calendar_date_text(local_calendar_day());
  doc.landscape = def->landscape;
  KV_CHECK(def->build({conn, session, project_id, def->key, params, boq_cache}, doc));
  // A missing lang compares unequal to "ar", so it stays English, as does "ar" for a row without
  // the arabic flag.
  if (def->arabic && params.lang == "ar") {
    doc.lang = "ar";
    translate_report_ar(doc);
  }
  return doc;
}

}  // namespace kv
