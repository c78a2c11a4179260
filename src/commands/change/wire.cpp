/*
 * Turns the change-management structs into JSON replies and JSON arguments into structs, and
 * registers a description of each record's field names and types. Data for a reply passes through
 * the encoders; data sent by a caller comes in through the decoders, which read a JsonRecord field
 * by field and call throw_if_bad before they return. A key is written as a separate string literal
 * in the registration, in the encoder and in the decoder where there is one, so the compiler does
 * not notice when one of them drifts. The functions keep no state and do not reach the database.
 */
#include "commands/change/wire.hpp"

#include "base/opt_json.hpp"
#include "base/type_desc.hpp"
#include "repo/json_record.hpp"
#include "commands/wire_record.hpp"

namespace kv::change {

namespace {

// Names and types here must agree with variation_row_json: the fields with a question mark are the
// ones the encoder passes through opt_json, and amount is text, not a number. The constant is not
// read again; constructing it during static initialisation is what registers the description.
const TypeRegistration kVariationRowType{record_type(
    "repo::change::VariationRow", {{"id", "i32"},
                                   {"ref", "string"},
                                   {"title", "string"},
                                   {"reason", "string"},
                                   {"date", "string"},
                                   {"status", "string"},
                                   {"integration", "string"},
                                   {"billId", "i32?"},
                                   {"approvedDate", "string?"},
                                   {"amount", "string"},
                                   {"lines", "i32"},
                                   {"ageDays", "i32?", false, {}, " Days pending (to today) while the VO is pending."},
                                   {"integrated", "bool"}})};
// Sent back, a line may leave out what the core works out: itemRef, originalRate, amount.
const TypeRegistration kVoLineRowType{
    record_type("repo::change::VoLineRow", {{"id", "i32?", true},
                                            {"boqItemId", "i32?", true},
                                            {"itemRef", "string?", true},
                                            {"description", "string"},
                                            {"unit", "string"},
                                            {"qty", "string"},
                                            {"rate", "string"},
                                            {"mode", "string", false, {}, " add | omit | rate"},
                                            {"originalRate", "string?", true},
                                            {"amount", "string", true}})};
// The members are named by the last part of the registered names, without the repo::change prefix,
// so renaming a record above means changing it here too.
const TypeRegistration kVariationDetailType{
    record_type("repo::change::VariationDetail", {{"row", "VariationRow"}, {"lines", "list<VoLineRow>"}})};
// A caller may leave out id and billId; decode_variation_header reads the other five fields as
// plain text.
const TypeRegistration kVariationHeaderType{
    record_type("repo::change::VariationHeader", {{"id", "i32?", true},
                                                  {"ref", "string", false, "VO ref."},
                                                  {"title", "string"},
                                                  {"reason", "string"},
                                                  {"date", "string"},
                                                  {"integration", "string", false, {}, " separate | same"},
                                                  {"billId", "i32?", true}})};
// Sums are only sent, so this record has an encoder, sum_row_json, and no decoder. The figures are
// text, while check is a real boolean.
const TypeRegistration kSumRowType{record_type("repo::change::SumRow", {{"itemId", "i32"},
                                                                        {"ref", "string"},
                                                                        {"description", "string"},
                                                                        {"bill", "string"},
                                                                        {"kind", "string", false, {}, " ps | pc"},
                                                                        {"allowance", "string"},
                                                                        {"instructed", "string"},
                                                                        {"balance", "string"},
                                                                        {"certified", "string"},
                                                                        {"adjustment", "string"},
                                                                        {"check", "bool"},
                                                                        {"instructions", "i32"}})};
// itemId is mandatory, unlike a milestone's: an instruction has to name its item, and
// decode_instruction reads it with int32 rather than opt_int32.
const TypeRegistration kInstructionType{record_type("repo::change::Instruction", {{"id", "i32?", true},
                                                                                  {"itemId", "i32"},
                                                                                  {"ref", "string", false, "Reference"},
                                                                                  {"date", "string"},
                                                                                  {"description", "string"},
                                                                                  {"amount", "string"},
                                                                                  {"qty", "string?", true}})};
// value, claimed and certified are worked out by the core and not read back.
const TypeRegistration kMilestoneType{record_type(
    "repo::change::Milestone",
    {{"id", "i32?", true},
     {"no", "string", false, "No."},
     {"description", "string"},
     {"itemId", "i32?", true},
     {"plannedDate", "string?", true},
     {"achievedDate", "string?", true},
     {"evidence", "string"},
     {"evidenceRef", "string", false, "Evidence ref."},
     {"value",
      "string?",
      true,
      {},
      " Read-only: the value of the linked item and its applied / certified quantity in the latest application."},
     {"claimed", "string?", true},
     {"certified", "string?", true}})};

using wire::throw_if_bad;

}  // namespace

// variation_detail_json reuses this for its row member, so a key added here reaches the detail
// reply too and belongs in kVariationRowType as well.
Json variation_row_json(const VariationRow& row) {
  Json j = Json::object();
  j["id"] = row.id;
  j["ref"] = row.reference;
  j["title"] = row.title;
  j["reason"] = row.reason;
  j["date"] = row.date;
  j["status"] = row.status;
  j["integration"] = row.integration;
  // The key is written even when the optional is empty, so a reader finds billId in the object
  // whether or not it has a value.
  j["billId"] = opt_json(row.bill_id);
  j["approvedDate"] = opt_json(row.approved_date);
  j["amount"] = row.amount;
  j["lines"] = row.lines;
  j["ageDays"] = opt_json(row.age_days);
  j["integrated"] = row.integrated;
  return j;
}

// Sends the complete line. The way back is not symmetric: decode_vo_line does not read itemRef,
// originalRate or amount.
Json vo_line_json(const VoLineRow& line) {
  Json j = Json::object();
  j["id"] = opt_json(line.id);
  j["boqItemId"] = opt_json(line.boq_item_id);
  j["itemRef"] = opt_json(line.item_ref);
  j["description"] = line.description;
  j["unit"] = line.unit;
  j["qty"] = line.qty;
  j["rate"] = line.rate;
  j["mode"] = line.mode;
  j["originalRate"] = opt_json(line.original_rate);
  j["amount"] = line.amount;
  return j;
}

Json variation_detail_json(const VariationDetail& detail) {
  // Starts as an array so that a variation without lines is sent with an empty list. The loop
  // keeps the order of detail.lines.
  Json lines = Json::array();
  for (const VoLineRow& line : detail.lines) lines.push_back(vo_line_json(line));
  Json j = Json::object();
  j["row"] = variation_row_json(detail.row);
  // The finished array is moved in rather than copied; lines must not be used after this.
  j["lines"] = std::move(lines);
  return j;
}

// key is the name of the command argument that holds the object, not a field inside it.
VariationHeader decode_variation_header(const Args& args, std::string_view key) {
  JsonRecord r(args.value(key), "VariationHeader");
  VariationHeader h;
  h.id = r.opt_int32("id");
  h.reference = r.text("ref");
  h.title = r.text("title");
  h.reason = r.text("reason");
  h.date = r.text("date");
  h.integration = r.text("integration");
  h.bill_id = r.opt_int32("billId");
  // Has to stay after the last read and before the return: it examines the reader once for all
  // fields, so a field read below it would reach the caller unchecked.
  throw_if_bad(r, key);
  return h;
}

// Writes the same seven keys that decode_variation_header reads. A field added to one has to be
// added to the other and to kVariationHeaderType.
Json variation_header_json(const VariationHeader& h) {
  Json j = Json::object();
  j["id"] = opt_json(h.id);
  j["ref"] = h.reference;
  j["title"] = h.title;
  j["reason"] = h.reason;
  j["date"] = h.date;
  j["integration"] = h.integration;
  j["billId"] = opt_json(h.bill_id);
  return j;
}

// Fills only what the caller decides. item_ref, original_rate and amount stay as VoLineRow
// initialises them, so whatever a client sends under those keys does not enter the struct.
VoLineRow decode_vo_line(const Args& args, std::string_view key) {
  JsonRecord r(args.value(key), "VoLineRow");
  VoLineRow line;
  line.id = r.opt_int32("id");
  line.boq_item_id = r.opt_int32("boqItemId");
  line.description = r.text("description");
  line.unit = r.text("unit");
  line.qty = r.text("qty");
  line.rate = r.text("rate");
  line.mode = r.text("mode");
  throw_if_bad(r, key);
  return line;
}

// Works nothing out: balance, adjustment and check must already be filled in when the row arrives.
Json sum_row_json(const SumRow& row) {
  Json j = Json::object();
  j["itemId"] = row.item_id;
  j["ref"] = row.reference;
  j["description"] = row.description;
  j["bill"] = row.bill;
  j["kind"] = row.kind;
  j["allowance"] = row.allowance;
  j["instructed"] = row.instructed;
  j["balance"] = row.balance;
  j["certified"] = row.certified;
  j["adjustment"] = row.adjustment;
  j["check"] = row.check;
  j["instructions"] = row.instructions;
  return j;
}

Instruction decode_instruction(const Args& args, std::string_view key) {
  JsonRecord r(args.value(key), "Instruction");
  Instruction in;
  in.id = r.opt_int32("id");
  in.item_id = r.int32("itemId");
  in.reference = r.text("ref");
  in.date = r.text("date");
  in.description = r.text("description");
  in.amount = r.text("amount");
  // qty is the one text field an instruction may leave out, hence opt_text; instruction_json
  // mirrors it with opt_json.
  in.qty = r.opt_text("qty");
  throw_if_bad(r, key);
  return in;
}

Json instruction_json(const Instruction& in) {
  Json j = Json::object();
  j["id"] = opt_json(in.id);
  j["itemId"] = in.item_id;
  j["ref"] = in.reference;
  j["date"] = in.date;
  j["description"] = in.description;
  j["amount"] = in.amount;
  j["qty"] = opt_json(in.qty);
  return j;
}

// Reads eight of the eleven registered fields. The two dates are separate optionals, so a
// milestone can have a planned date and no achieved one.
Milestone decode_milestone(const Args& args, std::string_view key) {
  JsonRecord r(args.value(key), "Milestone");
  Milestone m;
  m.id = r.opt_int32("id");
  m.no = r.text("no");
  m.description = r.text("description");
  m.item_id = r.opt_int32("itemId");
  m.planned_date = r.opt_text("plannedDate");
  m.achieved_date = r.opt_text("achievedDate");
  m.evidence = r.text("evidence");
  m.evidence_ref = r.text("evidenceRef");
  throw_if_bad(r, key);
  return m;
}

Json milestone_json(const Milestone& m) {
  Json j = Json::object();
  j["id"] = opt_json(m.id);
  j["no"] = m.no;
  j["description"] = m.description;
  j["itemId"] = opt_json(m.item_id);
  j["plannedDate"] = opt_json(m.planned_date);
  j["achievedDate"] = opt_json(m.achieved_date);
  j["evidence"] = m.evidence;
  j["evidenceRef"] = m.evidence_ref;
  // decode_milestone does not set these three, so encoding a decoded milestone does not echo
  // figures the client sent.
  j["value"] = opt_json(m.value);
  j["claimed"] = opt_json(m.claimed);
  j["certified"] = opt_json(m.certified);
  return j;
}

}  // namespace kv::change
