#include "workflows/batch.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "net/http.h"
#include "proffix/article_mapping.h"
#include "proffix/document.h"

namespace orvandel::batch {

namespace {

using Json = nlohmann::ordered_json;

Json MemberJson(const proffix::Artikel& article) {
  return Json::parse(proffix::ToJson(article), nullptr, false);
}

}  // namespace

std::string_view OutcomeWord(Outcome outcome) {
  switch (outcome) {
    case Outcome::kCreated:
      return "erstellt";
    case Outcome::kUpdated:
      return "aktualisiert";
    case Outcome::kUnchanged:
      return "unverändert";
    case Outcome::kNew:
      return "neu";
    case Outcome::kChanges:
      return "ändert";
    case Outcome::kExported:
      return "exportiert";
    case Outcome::kPositioned:
      return "übernommen";
    case Outcome::kPlanned:
      return "vorgesehen";
    case Outcome::kFailed:
      return "fehlgeschlagen";
    case Outcome::kNotFound:
      return "nicht gefunden";
  }
  return "";
}

Result<Resolved> ResolveNumbers(searchsuggestion::Clients& clients, std::string_view shop_base_url,
                                const std::vector<Wanted>& wanted, const Progress& progress) {
  // The suggestions are asked as many at once as the shop allows for pages; each worker
  // takes the next number, and the results are put back into the order asked for.
  struct Slot {
    std::optional<searchsuggestion::SearchSuggestionAlltron> found;
    Error error;
  };
  std::vector<Slot> slots(wanted.size());
  std::atomic<std::size_t> next{0};
  std::mutex progress_mutex;
  std::size_t done = 0;
  const auto work = [&] {
    for (std::size_t i = next++; i < wanted.size(); i = next++) {
      auto [suggestions, err] =
          searchsuggestion::SearchSuggestionOrStatus(clients, shop_base_url, wanted[i].number);
      slots[i].error = err;
      for (auto& s : suggestions) {
        if (s.ArticleId != wanted[i].number) continue;
        s.Amount = wanted[i].quantity;
        slots[i].found = std::move(s);
        break;
      }
      if (progress) {
        std::lock_guard lock(progress_mutex);
        progress(++done, wanted.size());
      }
    }
  };
  {
    std::vector<std::jthread> workers;
    const std::size_t count =
        std::min<std::size_t>(wanted.size(), static_cast<std::size_t>(alltron::kShopParallelism));
    for (std::size_t w = 1; w < count; ++w) workers.emplace_back(work);
    work();
  }
  Resolved resolved;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (slots[i].error) return {std::move(resolved), slots[i].error};
    if (slots[i].found) {
      resolved.records.push_back(std::move(*slots[i].found));
    } else {
      ArticleResult r;
      r.number = wanted[i].number;
      r.outcome = Outcome::kNotFound;
      resolved.not_found.push_back(std::move(r));
    }
  }
  return {std::move(resolved), Error()};
}

std::vector<std::string> ArticleMemberNames() {
  return {"ArtikelNr",    "Bezeichnung1",    "Bezeichnung2",  "Bezeichnung3", "Bezeichnung4",
          "Bezeichnung5", "Verkaufspreis1",  "Steuercode1",   "Gewicht",      "ExterneNotizen",
          "EinheitLager", "EinheitRechnung", "Einkaufspreis", "Waehrung",     "Ertragskonto",
          "Steuercode",   "KeinBestand"};
}

std::vector<std::string> WrittenMembers(const proffix::Artikel& article,
                                        const std::vector<std::string>& fields) {
  std::vector<std::string> out;
  const Json members = MemberJson(article);
  for (const auto& [key, value] : members.items()) {
    (void)value;
    if (fields.empty() || key == "ArtikelNr" ||
        std::find(fields.begin(), fields.end(), key) != fields.end()) {
      out.push_back(key);
    }
  }
  return out;
}

std::vector<ArticleResult> ImportArticles(const erprest::Client& client,
                                          const std::vector<alltron::ArtikelAlltron>& articles,
                                          const std::vector<std::string>& fields, bool dry_run,
                                          const Progress& progress) {
  std::vector<ArticleResult> results;
  results.reserve(articles.size());
  std::size_t done = 0;
  for (const auto& article : articles) {
    const proffix::Artikel mapped = proffix::CastAlltronArtikel(article);
    const Json whole = MemberJson(mapped);
    const std::vector<std::string> members = WrittenMembers(mapped, fields);
    Json body = Json::object();
    for (const auto& m : members) body[m] = whole.at(m);

    const std::string path = "LAG/Artikel/" + http::PathEscape(mapped.ArtikelNr);
    auto [answer, read_err] = client.Get(path, {{"Fields", {text::Join(members, ",")}}});
    ArticleResult r;
    r.number = article.Artikelnr;
    if (answer.status == 404) {
      r.fields.clear();
      for (const auto& [key, value] : whole.items()) {
        (void)value;
        if (key != "ArtikelNr") r.fields.push_back(key);
      }
      if (dry_run) {
        r.outcome = Outcome::kNew;
      } else {
        const proffix::WriteResult created = proffix::CreateArtikel(client, mapped);
        if (!created.error && created.status == 201) {
          r.outcome = Outcome::kCreated;
        } else {
          r = Failed(article.Artikelnr, created.error ? created.error.Text()
                                                      : "Status " + std::to_string(created.status));
        }
      }
    } else if (read_err || answer.status != 200) {
      // Without the stored values nothing is written: an unanswered read is not taken for
      // "does not exist", which would create a second article.
      r = Failed(article.Artikelnr,
                 read_err ? read_err.Text() : "Status " + std::to_string(answer.status));
    } else {
      std::vector<std::string> compared = members;
      std::erase(compared, "ArtikelNr");
      auto [changes, unreadable] = proffix::ArticleChanges(answer.body, mapped, compared);
      if (unreadable) {
        r = Failed(article.Artikelnr, unreadable.Text());
      } else {
        for (const auto& c : changes) r.fields.push_back(c.field);
        if (dry_run) r.changes = std::move(changes);
        if (r.fields.empty()) {
          r.outcome = Outcome::kUnchanged;
        } else if (dry_run) {
          r.outcome = Outcome::kChanges;
        } else {
          int status = 0;
          Error err;
          if (fields.empty()) {
            const proffix::WriteResult updated = proffix::UpdateArtikel(client, mapped);
            status = updated.status;
            err = updated.error;
          } else {
            auto [answer_put, put_err] = client.Put(path, erprest::Body::FromJson(body.dump()));
            status = answer_put.status;
            err = put_err;
          }
          if (!err && status == 204) {
            r.outcome = Outcome::kUpdated;
          } else {
            r = Failed(article.Artikelnr, err ? err.Text() : "Status " + std::to_string(status));
          }
        }
      }
    }
    results.push_back(std::move(r));
    if (progress) progress(++done, articles.size());
  }
  return results;
}

ArticleResult Failed(std::string number, std::string message) {
  ArticleResult r;
  r.number = std::move(number);
  r.outcome = Outcome::kFailed;
  r.message = std::move(message);
  return r;
}

}  // namespace orvandel::batch
