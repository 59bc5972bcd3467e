#pragma once

// The 100 enabled filters the routing benchmarks store: redirect unwrapping,
// tracking-parameter removal and a few rewrites of every pattern kind.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "domain/filter.h"
#include "domain/regex.h"

namespace quenmarta {

inline constexpr std::size_t kSampleFilters = 100;

inline std::vector<FilterPtr> MakeSampleFilters() {
  std::vector<FilterPtr> filters;
  auto add = [&](std::string name, std::string pattern, const PatternType& kind,
                 std::string replacement) {
    // Filters apply by priority, highest first: in the order listed here.
    const auto priority = static_cast<std::int32_t>(kSampleFilters - filters.size());
    filters.push_back(std::make_shared<Filter>(0, priority, true, std::move(name),
                                               std::move(pattern), kind, std::move(replacement)));
  };
  // Redirect wrappers.
  for (const char* host :
       {"l.facebook.com/l.php", "l.instagram.com/", "out.reddit.com/", "slack-redir.net/link",
        "steamcommunity.com/linkfilter/", "vk.com/away.php", "t.co/redirect", "disq.us/url",
        "www.google.com/url", "duckduckgo.com/l/", "www.youtube.com/redirect",
        "www.linkedin.com/safety/go", "safelinks.protection.outlook.com/",
        "click.mailchimp.example/track", "away.example.net/go"}) {
    add(std::string("Unwrap ") + host,
        "^https?://" + Regex::Escape(host) + "\\?(?:.*&)?(?:u|url|q|to|uddg)=([^&]+).*$",
        PatternType::Regex, "unescape($1)");
  }
  // Tracking parameters.
  for (const char* parameter :
       {"utm_source", "utm_medium", "utm_campaign", "utm_term", "utm_content", "utm_id",
        "fbclid",     "gclid",      "dclid",        "gbraid",   "wbraid",      "msclkid",
        "mc_cid",     "mc_eid",     "_ga",          "_gl",      "yclid",       "igshid",
        "ref_src",    "ref_url",    "spm",          "scm",      "vero_id",     "oly_anon_id",
        "oly_enc_id", "_hsenc",     "_hsmi",        "mkt_tok",  "trk",         "trkCampaign",
        "sc_cid",     "s_cid",      "ncid",         "cmpid",    "wt_mc",       "icid",
        "ito",        "zanpid",     "rb_clickid",   "ttclid"}) {
    add(std::string("Drop ") + parameter, "([?&])" + Regex::Escape(parameter) + "=[^&#]*&?",
        PatternType::Regex, "$1");
  }
  // Scheme upgrades, mobile pages, mirrors and blocked paths.
  for (int i = 0; i < 15; ++i) {
    const std::string host = "intranet" + std::to_string(i) + ".corp.test";
    add("Upgrade " + host, "http://" + host, PatternType::StartsWith, "https://" + host);
  }
  for (int i = 0; i < 15; ++i) {
    const std::string host = "wiki" + std::to_string(i) + ".test";
    add("Desktop " + host, "m." + host, PatternType::Contains, host);
  }
  for (int i = 0; i < 10; ++i) {
    add("Mirror " + std::to_string(i), "*://mirror" + std::to_string(i) + ".test/*",
        PatternType::Glob, "https://origin" + std::to_string(i) + ".test/");
  }
  for (int i = 0; i < 5; ++i) {
    add("Print view " + std::to_string(i), "/print" + std::to_string(i) + ".html",
        PatternType::EndsWith, "/index.html");
  }
  if (filters.size() != kSampleFilters)
    throw std::logic_error("the filter list has the wrong size");
  return filters;
}

}  // namespace quenmarta
