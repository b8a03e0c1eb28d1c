// Inputs of the benchmarks: article pages of the fake shop grown to the size of real shop
// pages (navigation, descriptions, technical data tables, accessories, reviews, scripts),
// larger catalogues, a suggestion reply, a document with many positions.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "alltron/alltron.h"
#include "sim/shop/fake_shop.h"

namespace orvandel::bench {

/// The logged-in article page of the article, grown to about target_bytes (never below the
/// plain page). The added content sits where real pages have it: a navigation menu before
/// the content, description, technical data table, accessory tiles and reviews inside
/// "#contentWrapper" after the article's own fields, scripts before the end of the body.
/// None of it matches the selectors the scraper reads, so the extracted record stays the
/// plain page's. The same article and size always give the same bytes.
std::string GrownArticlePage(const sim::ShopArticle& article, std::size_t target_bytes);

/// A catalogue of n articles made from the sample catalogue, numbered anew from 2000000 so
/// that every article has its own page and number.
std::vector<sim::ShopArticle> LargeCatalogue(std::size_t n);

/// The scraped record of each article, as the article pages of a logged-in customer give it.
std::vector<alltron::ArtikelAlltron> ScrapedArticles(
    const std::vector<sim::ShopArticle>& catalogue);

}  // namespace orvandel::bench
