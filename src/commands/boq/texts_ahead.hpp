#pragma once
// Kept view texts mended beside a change of many items' text cells, while the
// rest of the change is written and committed.
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/pool.hpp"
#include "commands/boq/wire.hpp"
#include "repo/boq/view_cache.hpp"

namespace kv::boq {

// Changes of at least this many items' texts have their kept texts mended
// while the rest of the change is written and committed.
constexpr std::size_t kMendAhead = 64;

// The kept view texts of a project lent while its change is written, mended
// ahead on the pool (on the caller when no thread is free) by the text cells
// the change wrote: kept anew at the new
// version once the change is committed (kept_at), given back as they were on
// every other way out. The helper reads the cells, which stay untouched until
// it is joined; it is joined before anything else is done with the texts.
class TextsMendedAhead {
 public:
  TextsMendedAhead(std::shared_ptr<BoqViewCache> views, std::int32_t project_id, ViewTexts lent,
                   const std::unordered_map<std::int32_t, TextCells>& texts)
      : views_(std::move(views)), project_id_(project_id), texts_(std::move(lent)), from_(texts_.bytes.size()) {
    mended_ = start_ahead([this, &texts] { return mend_kept_texts(texts_, texts); });
  }
  TextsMendedAhead(const TextsMendedAhead&) = delete;
  TextsMendedAhead& operator=(const TextsMendedAhead&) = delete;
  ~TextsMendedAhead() {
    if (mended_.valid()) {
      mended_.join();  // not mended when no thread took it: nothing needs it
      give_back();
    }
  }

  // After the commit of the change from the version the texts were lent at to
  // `version`, which wrote the rows of `items` besides the text cells: true
  // when the texts are kept for `version` (the items' own left out, to be read
  // afresh); false when they were given back, for the change to be followed.
  bool kept_at(std::int32_t version, const std::vector<std::int32_t>& items) {
    std::optional<MendedTexts> mended = join();
    if (!mended || !mended->whole || version != texts_.version + 1) {
      give_back();
      return false;
    }
    for (const auto& [at, text] : mended->texts) *at = text;
    texts_.replaced += mended->replaced;
    for (std::int32_t id : items) texts_.items.erase(id);
    texts_.version = version;
    views_->keep(project_id_, std::move(texts_));
    return true;
  }

 private:
  // The helper's texts once it is done; none when it failed.
  std::optional<MendedTexts> join() {
    try {
      return mended_.get();
    } catch (...) {
      return std::nullopt;
    }
  }
  // The texts as they were lent: the bytes mended onto their end dropped, their entries never changed.
  void give_back() {
    texts_.bytes.resize(from_);
    views_->give_back(project_id_, std::move(texts_));
  }

  std::shared_ptr<BoqViewCache> views_;
  std::int32_t project_id_;
  ViewTexts texts_;
  std::size_t from_;
  Ahead<MendedTexts> mended_;
};

}  // namespace kv::boq
