// The valuation services: loading, opening applications, quantities,
// transitions, payments and history periods.
#include "commands/valuation/valuation.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "auth/gate.hpp"
#include "base/figure_range.hpp"
#include "base/opt_json.hpp"
#include "base/utf8_text.hpp"
#include "commands/project_write.hpp"
#include "domain/boq/amounts.hpp"
#include "domain/valuation/fields.hpp"
#include "repo/valuation/hist_json.hpp"
#include "repo/valuation/issued.hpp"
#include "repo/valuation/period_detail.hpp"
#include "repo/valuation/period_store.hpp"
#include "repo/app_state.hpp"
#include "repo/open_workspace.hpp"

namespace kv {

namespace {



// Reads a project's payment applications and carries out the changes to them. Reads made for a
// call borrow a held snapshot of the project, reused while its version and stamp still match the
// database. Writers check their input, hold the snapshot, then run one change that writes the
// rows, brings the snapshot up to date on the same connection and returns an audit event. Quantity
// edits patch the snapshot in place and undo the patch on failure; the other writers read it
// again. Order matters inside a change, since certificate figures are computed from the snapshot
// and not from the rows just written.
Decimal quantity_of(const PeriodInput& input, std::size_t position, std::int32_t item_id, Which which) {
  const std::optional<ItemQuantities> found = input.quantities.find_at(position, item_id);
  if (!found) return Decimal();
  return which == Which::Sub ? found->sub : found->appr;
}

// The new cumulative quantity of one edit, exact.
Result<Decimal> edit_quantity(const QtyEdit& edit, const ValuationItem& item, const Decimal& previous) {
  // The percentage is of the item's whole quantity and gives a cumulative figure: 25 on an item of
  // 80 gives 0.25 x 80 = 20, whatever was claimed before. It takes precedence if several fields of
  // the edit are set.
  if (edit.pct) {
    Decimal p = KV_TRY(parse_number_field(*edit.pct, "Percentage"));
    auto q = (p / Decimal(100)).checked_mul(item.qty);
    if (!q) return fail(scale_overflow_error(p));
    return *q;
  }
  // A this-period quantity is added to the previous application's cumulative one: 3 on top of 12.5
  // gives 15.5. A negative entry can therefore reduce the total, and the caller checks the sign of
  // the result.
  if (edit.this_period) {
    Decimal t = KV_TRY(parse_number_field(*edit.this_period, "Quantity"));
    auto q = previous.checked_add(t);
    if (!q) return fail(scale_overflow_error(t));
    return *q;
  }
  return parse_number_field(edit.qty.value_or("0"), "Quantity");
}

// The value to date of an amount edit and the quantity it stands for: the
// amount to the cent, and the amount at the item's rate to four places (0 for
// an item without a rate).
struct EditAmount {
  Decimal amount;
  Decimal qty;
};
// Reads edit.value without testing it, so call this only for an edit that is_amount_edit accepts.
Result<EditAmount> edit_amount(const QtyEdit& edit, const ValuationItem& item) {
  const Decimal typed = KV_TRY(parse_number_field(*edit.value, "Value"));
  const Decimal amount = round2(typed);
  // Division by a zero rate is avoided here; the amount is kept and the quantity stays 0.
  if (item.rate.is_zero()) return EditAmount{amount, Decimal()};
  // The division uses the rounded amount, not the typed one, so quantity and amount agree: 1000 at
  // a rate of 30 gives 33.3333. The quantity is therefore approximate, which is why the amount is
  // stored beside it.
  auto q = amount.checked_div(item.rate, 4, Rounding::HalfAwayFromZero);
  if (!q) return fail(scale_overflow_error(typed));
  return EditAmount{amount, *q};
}

// The application's certificate on both bases, as its reads will form it:
// refused when a sum leaves the decimal range, or the value of an item
// `edited` (or of a summary item above one) passes the range of the amount
// its certification stores.
Result<void> check_certificate_computable(const ValuationData& data, std::size_t position,
                                          const std::vector<std::int32_t>& edited) {
  const std::vector<PricedItem>& items = priced_items(data);
  const TermsPercentages pct = terms_percentages(data.terms);
  // The lines are computed for both bases and thrown away; the only interest is whether the
  // arithmetic stays within range. Doing it before commit keeps out a change whose certificate
  // could not be read back.
  KV_CHECK(boq::within_decimal_range([&] {
    for (Which basis : {Which::Sub, Which::Appr}) {
      certificate_lines(items, data.inputs, position, basis, pct, data.original_sum);
    }
  }));
  return check_item_values(data, position, edited);
}

// The date of a transition: blank is today.
Result<std::string> transition_date(const std::optional<std::string>& on) {
  std::string_view text = on ? trim_unicode(*on) : std::string_view();
  if (text.empty()) return date_text(valuation_today());
  return date_text(KV_TRY(parse_date_field(text, "Date")));
}

Json status_object(const std::string& status) { return Json{{"status", status}}; }

}  // namespace

std::shared_ptr<ValuationCache> valuation_cache(Call& call) {
  auto workspace = call.state.workspace_snapshot();
  return workspace ? workspace->valuations : nullptr;
}

Result<HeldValuation> hold_valuation(Connection& conn, std::shared_ptr<ValuationCache> cache, std::int32_t project_id) {
  // The version first: data read after it is never older than the version it is kept at.
  const std::int32_t version = KV_TRY(project_version(conn, project_id));
  std::string stamp = KV_TRY(valuation_stamp(conn, project_id));
  // A kept snapshot is used only if both version and stamp match: one kept at version 7 is passed
  // over once the project is at 8. Without a cache the data is read every time, and the null cache
  // also means it is not kept afterwards.
  if (cache) {
    if (auto kept = cache->take(project_id); kept && kept->version == version && kept->stamp == stamp) {
      return HeldValuation(std::move(cache), project_id, std::move(*kept));
    }
  }
  ValuationData data = KV_TRY(read_valuation(conn, project_id));
  return HeldValuation(std::move(cache), project_id, KeptValuation{version, std::move(stamp), std::move(data)});
}

Result<HeldValuation> hold_valuation(Call& call, std::int32_t project_id) {
  return hold_valuation(conn_of(call), valuation_cache(call), project_id);
}

// Call this after the rows are written and on the change's own connection, so the reread sees
// them. Marking comes first: if the reread fails halfway, the half-updated snapshot is not handed
// back to the cache.
Result<void> refresh_held(Connection& conn, HeldValuation& held, const std::vector<std::int32_t>& reread) {
  held.mark_changing();
  KV_CHECK(refresh_periods(conn, held.project_id(), held.data(), reread));
  return restamp_held(conn, held);
}

Result<void> restamp_held(Connection& conn, HeldValuation& held) {
  held.mark_changing();
  // The stamp must be read after the change's last write, otherwise the snapshot would be kept
  // under a stamp the database no longer has and the next hold would read everything again.
  held.set_stamp(KV_TRY(valuation_stamp(conn, held.project_id())));
  return ok();
}

// Reads from the database on every call and neither uses nor fills the kept snapshots, unlike the
// reads that go through hold_valuation.
Result<ValuationData> load_valuation(Connection& conn, const Session& session, std::int32_t project_id) {
  return read_valuation(conn, project_id);
}

Result<PeriodsView> load_periods_view(Connection& conn, const Session& session, std::int32_t project_id) {
  ValuationData data = KV_TRY(load_valuation(conn, session, project_id));
  return build_periods_view(data, conn, project_id, valuation_today());
}

Result<PeriodDetail> load_period_detail(Connection& conn, const Session& session, std::int32_t period_id) {
  std::int32_t project_id = KV_TRY(project_of_period(conn, period_id));
  ValuationData data = KV_TRY(load_valuation(conn, session, project_id));
  return build_period_detail(data, conn, project_id, period_id, valuation_today());
}

Result<ValuationData> load_valuation(Call& call, std::int32_t project_id) {
  return load_valuation(conn_of(call), call.gate->session, project_id);
}

Result<PeriodsView> load_periods_view(Call& call, std::int32_t project_id) {
  Connection& conn = conn_of(call);
  HeldValuation held = KV_TRY(hold_valuation(call, project_id));
  return build_periods_view(held.data(), conn, project_id, valuation_today());
}

Result<LineAmounts> application_lines(Call& call, std::int32_t project_id, std::int32_t period_id, Which basis) {
  HeldValuation held = KV_TRY(hold_valuation(call, project_id));
  const ValuationData& data = held.data();
  auto found = period_position(data, period_id);
  if (!found) return fail(CommandError::not_found(kPeriodNotFound));
  return certificate_lines(priced_items(data), data.inputs, *found, basis, terms_percentages(data.terms),
                           data.original_sum);
}

Result<PeriodDetail> load_period_detail(Call& call, std::int32_t period_id, PeriodItemSink* sink) {
  Connection& conn = conn_of(call);
  std::int32_t project_id = KV_TRY(project_of_period(conn, period_id));
  // The project has to be found from the period first, since snapshots are held per project and
  // not per application.
  HeldValuation held = KV_TRY(hold_valuation(call, project_id));
  return build_period_detail(held.data(), conn, project_id, period_id, valuation_today(), sink);
}

Result<std::int32_t> start_period(Call& call, std::int32_t project_id, std::int32_t expected_version,
                                  const std::optional<std::string>& cutoff) {
  HeldValuation held = KV_TRY(hold_valuation(call, project_id));
  const ValuationData& data = held.data();
  // Takes the last row by value, so the number, cut-off and id used below do not depend on the
  // snapshot's rows, which refresh_held brings up to date. Empty means this is the project's first
  // application.
  const std::optional<PeriodRow> last = data.rows.empty() ? std::nullopt : std::optional<PeriodRow>(data.rows.back());
  if (last && last->status == "draft") {
    return fail(CommandError::invalid(
        fmt::format("IPA {} is still a draft. Submit it before starting the next one.", last->no)));
  }
  std::string_view typed = cutoff ? trim_unicode(*cutoff) : std::string_view();
  const std::string date = typed.empty() ? date_text(compute_next_cutoff(data, valuation_today()))
                                         : date_text(KV_TRY(parse_date_field(typed, "Cut-off")));
  // An equal date is refused as well as an earlier one. The comparison is between strings, so it
  // relies on date_text and the stored cut-off sharing a form that sorts in calendar order.
  if (last && !(date > last->cutoff)) {
    return fail(CommandError::invalid("The cut-off must be after the previous application's cut-off."));
  }
  const std::int32_t no = last ? last->no + 1 : 1;
  auto outcome = KV_TRY(write_valuation_change(call, held, expected_version, [&](Connection& conn) -> Result<ProjectChange> {
    std::int32_t id = KV_TRY(insert_period(conn, project_id, no, date));
    // The copy comes before refresh_held so that the snapshot picks up the new application
    // together with its starting quantities. A first application has nothing to copy.
    if (last) KV_CHECK(copy_certified_quantities(conn, last->id, id));
    KV_CHECK(refresh_held(conn, held));
    return ProjectChange{Json(id), AuditEvent{.entity = "period", .entity_id = id, .action = "start",
                                              .after = Json{{"no", no}, {"cutoff", date}}}};
  }));
  return outcome.result.get<std::int32_t>();
}

Result<void> save_period_quantities(Call& call, std::int32_t period_id, std::int32_t expected_version,
                                    const std::vector<QtyEdit>& edits) {
  const std::int32_t project_id = KV_TRY(project_of_period(conn_of(call), period_id));
  HeldValuation held = KV_TRY(hold_valuation(call, project_id));
  ValuationData& data = held.data();
  auto found = period_position(data, period_id);
  if (!found) return fail(CommandError::not_found(kPeriodNotFound));
  const std::size_t p = *found;
  const PeriodRow& row = data.rows[p];
  if (row.hist) return fail(CommandError::invalid("Imported past certificates have no item quantities."));
  const std::unordered_set<std::int32_t>& sums = data.sum_items;

  // The application's quantities as they were, to put back if the change does not commit.
  PeriodInput& input = data.inputs[p];
  // The sums and the stamp are saved whole, while quantities are saved item by item as edits touch
  // them, which avoids copying the full set for a small edit.
  const std::optional<ValueSums> sums_before = input.sums;
  const std::string stamp_before = held.stamp();
  std::unordered_map<std::int32_t, std::optional<ItemQuantities>> before_change;
  // An item that had no row before the change is erased again, not set to zero, so the snapshot
  // matches the rolled-back table.
  auto put_back = [&] {
    for (auto& [id, quantities] : before_change) {
      if (quantities) input.quantities.insert_or_assign(id, *quantities);
      else input.quantities.erase(id);
    }
    input.sums = sums_before;
  };

  auto outcome = write_valuation_change(call, held, expected_version, [&](Connection& conn) -> Result<ProjectChange> {
    Json entries = Json::array();
    for (const QtyEdit& edit : edits) {
      // One position serves the items, their priced counterparts and the quantity lookup, so these
      // must stay in the same order.
      const std::optional<std::size_t> at = item_position(data, edit.item_id);
      if (!at) return fail(CommandError::not_found("BOQ item not found."));
      const ValuationItem& item = data.items[*at];
      if (item.is_summary) return fail(CommandError::invalid("Summary items are valued through their sub-items."));
      // The two columns open at different stages: applied quantities in a draft, certified ones
      // once submitted. The check runs for each edit, and one that does not fit the status fails
      // the whole list.
      if (edit.which == Which::Appr && row.status != "submitted") {
        return fail(CommandError::invalid("Certified quantities can only change while the application is submitted."));
      }
      if (edit.which == Which::Sub && row.status != "draft") {
        return fail(CommandError::invalid("Applied quantities can only change while the application is a draft."));
      }
      std::optional<std::int64_t> amount_c;
      Decimal q;
      if (is_amount_edit(edit)) {
        if (!sums.contains(item.id)) {
          return fail(CommandError::invalid(
              "Only provisional and prime cost sums are valued at an amount. Enter a quantity for this item."));
        }
        const EditAmount given = KV_TRY(edit_amount(edit, item));
        // Only variation items, marked is_vo, may go below zero; the quantity branch applies the
        // same rule to its result.
        if (given.amount.is_negative() && !item.is_vo) {
          return fail(CommandError::invalid("A cumulative value cannot be negative."));
        }
        amount_c = KV_TRY(store_c(given.amount));
        q = given.qty;
      } else {
        // The base is the same column of the application just before this one, and 0 for the first
        // application or an item without a row there. It matters only to a this-period edit.
        const Decimal previous = p > 0 ? quantity_of(data.inputs[p - 1], *at, item.id, edit.which) : Decimal();
        q = KV_TRY(edit_quantity(edit, item, previous));
        if (q.is_negative() && !item.is_vo) return fail(CommandError::invalid("A cumulative quantity cannot be negative."));
      }
      // From here on the stored form is used in place of the exact one, so the snapshot, the row
      // and the audit entry all carry the same rounded figure.
      const std::int64_t stored = KV_TRY(store_s(q));
      // The result is dropped: this call refuses a quantity whose amount at the item's rate cannot
      // be computed, before anything is patched or written for this edit.
      KV_TRY(boq::line_amount(Decimal::from_s(stored), item.rate));
      const std::optional<ItemQuantities> old = input.quantities.find_at(*at, item.id);
      // try_emplace keeps the first value seen. If an item is edited twice, say 5 to 8 and then 8
      // to 9, undoing returns it to 5 and not 8.
      before_change.try_emplace(item.id, old);
      // A new row holds 0 in its other column, as stored.
      ItemQuantities kept = old.value_or(ItemQuantities{Decimal::from_s(0), Decimal::from_s(0), {}, {}});
      (edit.which == Which::Sub ? kept.sub : kept.appr) = Decimal::from_s(stored);
      const std::optional<Decimal> kept_amount =
          amount_c ? std::optional<Decimal>(Decimal::from_c(*amount_c)) : std::nullopt;
      (edit.which == Which::Sub ? kept.sub_value : kept.appr_value) = kept_amount;
      input.quantities.insert_or_assign(item.id, kept);
      // The running sums are adjusted by the difference between the old and new row, which saves
      // adding up every item. When that cannot be done they are cleared, so that no sums out of
      // step with the quantities remain.
      if (input.sums && !move_value_sums(*input.sums, data.priced[*at], old ? &*old : nullptr, &kept)) {
        input.sums.reset();
      }
      // The column as stored: the snapshot holds the application's rows as they are.
      std::optional<std::int64_t> before;
      // Stays empty for an item without a row, so the audit entry can tell a new row from one that
      // held 0. For an item edited twice, the second entry's before is the first edit's result.
      if (old) before = KV_TRY(store_s(edit.which == Which::Sub ? old->sub : old->appr));
      KV_CHECK(store_quantity(conn, period_id, item.id, edit.which, stored, amount_c));
      Json entry{{"item", item.id},
                 {"which", quantity_column(edit.which)},
                 {"before", opt_json(before, scaled_text_from_s)},
                 {"after", scaled_text_from_s(stored)}};
      if (amount_c) entry["value"] = money_text_from_c(*amount_c);
      entries.push_back(std::move(entry));
    }
    std::vector<std::int32_t> edited;
    edited.reserve(edits.size());
    for (const QtyEdit& edit : edits) edited.push_back(edit.item_id);
    // Runs once all edits are patched in, because the certificate depends on their combined
    // effect. A failure here still rejects the whole list.
    KV_CHECK(check_certificate_computable(data, p, edited));
    // The data was patched edit by edit, so only the stamp is read again and the applications are
    // not reloaded.
    KV_CHECK(restamp_held(conn, held));
    return ProjectChange{Json(nullptr), AuditEvent{.entity = "period_quantities", .entity_id = period_id,
                                                   .action = "edit", .after = std::move(entries)}};
  });
  // Covers a failed edit as well as a failed commit. With the quantities, sums and stamp restored,
  // settling at the held version clears the changing mark, so the snapshot can be kept for the
  // next call. If no quantity was touched there is nothing to put back.
  if (!outcome && !before_change.empty()) {
    put_back();
    held.set_stamp(stamp_before);
    held.settled_at(held.version());
  }
  if (!outcome) return fail(outcome.error());
  return ok();
}

Result<void> apply_period_transition(Call& call, std::int32_t period_id, std::int32_t expected_version,
                                     const std::string& action, const std::optional<std::string>& on) {
  const std::int32_t project_id = KV_TRY(project_of_period(conn_of(call), period_id));
  // The state is read into its own copy before the change. The audit event's before status is
  // taken from it, so it still shows the old status after refresh_held has updated the snapshot.
  const PeriodState state = KV_TRY(read_period_state(conn_of(call), period_id));
  const std::string date = KV_TRY(transition_date(on));
  HeldValuation held = KV_TRY(hold_valuation(call, project_id));
  KV_TRY(write_valuation_change(call, held, expected_version, [&](Connection& conn) -> Result<ProjectChange> {
    const std::string& status = state.status;
    if (action == "submit" && status == "draft") {
      // Applications are submitted in number order: number 5 is refused while number 4 is still a
      // draft.
      if (KV_TRY(count_earlier_drafts(conn, project_id, state.no)) > 0) {
        return fail(CommandError::invalid("Submit the earlier applications first."));
      }
      KV_CHECK(submit_period(conn, period_id, date));
      KV_CHECK(refresh_held(conn, held, {period_id}));
    } else if (action == "certify" && status == "submitted") {
      KV_CHECK(certify_period(conn, period_id, date));
      KV_CHECK(drop_issued(conn, period_id));
      // The first refresh brings the certified status and date into the snapshot, which
      // store_issued then writes from. The second is needed because store_issued changes the
      // database again, and the snapshot has to be kept with that record and its stamp.
      KV_CHECK(refresh_held(conn, held));
      KV_CHECK(store_issued(conn, held.data(), project_id, period_id));
      KV_CHECK(refresh_held(conn, held));
    } else if (action == "reopen" && status == "submitted") {
      if (state.has_hist) return fail(CommandError::invalid("Imported certificates cannot be reopened as drafts."));
      KV_CHECK(reopen_to_draft(conn, period_id));
      KV_CHECK(refresh_held(conn, held));
    } else if (action == "reopen" && (status == "certified" || status == "paid")) {
      if (!call.gate->session.is_admin) {
        return fail(CommandError::forbidden("Only an Administrator can reopen a certified application."));
      }
      // Certificates are reopened from the latest backwards. With 3 and 4 both certified, 4 must
      // be reopened before 3, since an application starts from the certified quantities of the one
      // before it.
      if (KV_TRY(count_later_certified(conn, project_id, state.no)) > 0) {
        return fail(CommandError::invalid("A later certificate exists. Reopen that one first."));
      }
      KV_CHECK(reopen_to_submitted(conn, period_id));
      // The issued record belongs to the certificate being withdrawn, so it goes before the
      // refresh and the snapshot is read without it.
      KV_CHECK(drop_issued(conn, period_id));
      KV_CHECK(refresh_held(conn, held));
    } else {
      // Reached by an unknown action as well as by a known one in the wrong status, such as
      // certify on a draft. Nothing has been written at this point.
      return fail(CommandError::invalid(fmt::format("Cannot {} an application that is {}.", action, status)));
    }
    return ProjectChange{Json(nullptr), AuditEvent{.entity = "period", .entity_id = period_id, .action = action,
                                                   .before = status_object(status),
                                                   .after = Json{{"date", date}}}};
  }));
  return ok();
}

Result<std::vector<Payment>> list_payment_rows(Connection& conn, const Session& session, std::int32_t project_id) {
  return read_payments(conn, project_id);
}

Result<std::vector<Payment>> list_payment_rows(Call& call, std::int32_t project_id) {
  return list_payment_rows(conn_of(call), call.gate->session, project_id);
}

namespace {

// The application's paid total and state from its certified figures in `data`.
Result<void> paid_status_from(Connection& conn, const ValuationData& data, std::int32_t period_id) {
  auto found = period_position(data, period_id);
  if (!found) return fail(CommandError::not_found(kPeriodNotFound));
  // Uses the certified basis, because payments are set against what was certified and not what was
  // applied for. The figures come from the snapshot, so it must already hold the application as
  // certified.
  const LineAmounts lines = certificate_lines(priced_items(data), data.inputs, *found, Which::Appr,
                                              terms_percentages(data.terms), data.original_sum);
  return write_paid_status(conn, period_id, data.rows[*found].status, lines.j);
}

}  // namespace


Result<void> record_period_payment(Call& call, std::int32_t period_id, std::int32_t expected_version,
                                   const std::string& date, const std::string& amount, const std::string& reference) {
  const std::int32_t project_id = KV_TRY(project_of_period(conn_of(call), period_id));
  const PeriodState state = KV_TRY(read_period_state(conn_of(call), period_id));
  // Paid is accepted too, so further payments can be added after the application has reached that
  // state.
  if (state.status != "certified" && state.status != "paid") {
    return fail(CommandError::invalid("Payments are recorded against certified applications."));
  }
  const std::string day = date_text(KV_TRY(parse_date_field(date, "Payment date")));
  const Decimal value = KV_TRY(parse_number_field(amount, "Amount"));
  // An amount that rounds to 0.00 would record a payment of nothing.
  if (value <= Decimal() || round2(value).is_zero()) {
    return fail(CommandError::invalid("The amount must be more than zero."));
  }
  HeldValuation held = KV_TRY(hold_valuation(call, project_id));
  KV_TRY(write_valuation_change(call, held, expected_version, [&](Connection& conn) -> Result<ProjectChange> {
    const std::int64_t cents = KV_TRY(store_c(value));
    KV_CHECK(insert_payment(conn, period_id, day, cents, std::string(trim_unicode(reference))));
    // The payment goes in first so that the paid state is worked out with it in place; the refresh
    // follows so that the snapshot shows both. Changing the order would leave one of them behind.
    KV_CHECK(paid_status_from(conn, held.data(), period_id));
    KV_CHECK(refresh_held(conn, held));
    return ProjectChange{Json(nullptr), AuditEvent{.entity = "payment", .entity_id = period_id, .action = "add",
                                                   .after = Json{{"date", day}, {"amount", decimal_text_2dp(value)}}}};
  }));
  return ok();
}

Result<void> delete_period_payment(Call& call, std::int32_t payment_id, std::int32_t expected_version) {
  // The owner is looked up while the payment is still live: its project selects the snapshot and
  // its period is the one whose paid state must be worked out again.
  const PaymentOwner owner = KV_TRY(payment_owner(conn_of(call), payment_id));
  HeldValuation held = KV_TRY(hold_valuation(call, owner.project_id));
  KV_TRY(write_valuation_change(call, held, expected_version, [&](Connection& conn) -> Result<ProjectChange> {
    KV_CHECK(soft_delete_payment(conn, payment_id));
    KV_CHECK(paid_status_from(conn, held.data(), owner.period_id));
    KV_CHECK(refresh_held(conn, held));
    // The event is filed under the application, like the one for adding a payment, and the
    // payment's own id is carried in the before side.
    return ProjectChange{Json(nullptr), AuditEvent{.entity = "payment", .entity_id = owner.period_id,
                                                   .action = "delete", .before = Json{{"payment", payment_id}}}};
  }));
  return ok();
}

Result<std::int32_t> insert_history_period(Call& call, std::int32_t project_id, std::int32_t expected_version,
                                           const std::string& cutoff, const std::string& status,
                                           const std::optional<std::string>& certified_at, const std::string& ipc_ref,
                                           const Hist& hist) {
  const std::string date = date_text(KV_TRY(parse_date_field(cutoff, "Cut-off")));
  if (status != "paid" && status != "certified") {
    return fail(CommandError::invalid("A past certificate is certified or paid."));
  }
  std::string_view certified_text = certified_at ? trim_unicode(*certified_at) : std::string_view();
  // Without a certified date the cut-off stands in for it, so the row always has one.
  const std::string certified_on =
      certified_text.empty() ? date : date_text(KV_TRY(parse_date_field(certified_text, "Certified on")));
  // These eight figures must each parse as a number and fit the range for amounts. The label is
  // carried along so that an error names the field at fault.
  const std::pair<const std::string*, std::string_view> required[] = {
      {&hist.wd, "Work done"}, {&hist.vo, "Variations"}, {&hist.claims, "Claims"},  {&hist.mos, "MOS"},
      {&hist.gross, "Gross"},  {&hist.ret, "Retention"}, {&hist.adv, "Advance"}, {&hist.ded, "Deductions"}};
  for (const auto& [text, label] : required) {
    KV_CHECK(check_figure(KV_TRY(parse_number_field(*text, label)), FigureKind::Amount, label));
  }
  // Net and VAT are optional: blank means absent (the lines derive them), not 0.
  Hist stored = hist;
  for (auto [member, label] : {std::pair{&Hist::net, "Net to date"}, std::pair{&Hist::vat, "VAT"}}) {
    // A reference into the copy that will be stored, so clearing a blank here is what makes the
    // saved record treat it as absent. The parsed number serves only for the check; the text is
    // saved as entered.
    auto& value = stored.*member;
    if (value && trim_unicode(*value).empty()) value.reset();
    if (value) KV_CHECK(check_figure(KV_TRY(parse_number_field(*value, label)), FigureKind::Amount, label));
  }
  auto last = KV_TRY(last_period(conn_of(call), project_id));
  std::int32_t no = 1;
  if (last) {
    // Past certificates can only follow closed ones. A draft or submitted application at the end
    // would otherwise sit before a certificate that is already settled.
    if (last->status == "draft" || last->status == "submitted") {
      return fail(CommandError::invalid(
          "Past certificates are added before the current applications. Remove the open application first."));
    }
    if (!(date > last->cutoff)) {
      return fail(CommandError::invalid("The cut-off must be after the previous certificate's cut-off."));
    }
    no = last->no + 1;
  }
  // Built once and used for both the row and the audit event, so the two hold the same values,
  // with blank net and VAT already removed.
  const Json values = record_json(stored);
  HeldValuation held = KV_TRY(hold_valuation(call, project_id));
  auto outcome = KV_TRY(write_valuation_change(call, held, expected_version, [&](Connection& conn) -> Result<ProjectChange> {
    std::int32_t id = KV_TRY(insert_history_row(conn, project_id, no, date, status, values.dump(), certified_on,
                                                std::string(trim_unicode(ipc_ref))));
    // The new row must be in the snapshot before store_issued can work from it by id. The refresh
    // after it then takes in what was stored, so the snapshot is not kept in the state between the
    // two writes.
    KV_CHECK(refresh_held(conn, held));
    // A past certificate keeps the lines and terms it was entered with.
    KV_CHECK(store_issued(conn, held.data(), project_id, id));
    KV_CHECK(refresh_held(conn, held));
    return ProjectChange{Json(id), AuditEvent{.entity = "period", .entity_id = id, .action = "add_history",
                                              .after = values}};
  }));
  return outcome.result.get<std::int32_t>();
}

}  // namespace kv
