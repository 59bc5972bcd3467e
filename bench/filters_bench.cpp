// Cost of rewriting one link: Filter::ApplyList over a realistic list of 100
// filters, FindReplacer::Replace alone, and the compile cost a fresh process
// pays for the same 100 patterns.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "domain/filter.h"
#include "domain/find_replacer.h"
#include "domain/pattern_type.h"
#include "domain/regex.h"

namespace quenmarta {
namespace {

FilterPtr MakeFilter(std::string name, std::string pattern, const PatternType& kind,
                     std::string template_text) {
  static std::int32_t next_id = 1;
  const std::int32_t id = next_id++;
  return std::make_shared<Filter>(id, id, true, std::move(name), std::move(pattern), kind,
                                  std::move(template_text));
}

// 100 filters of the kinds people write: redirect unwrapping, tracking
// parameters, scheme upgrades, AMP and mobile pages, blocked hosts. Most of
// them do not match a given link, so a link usually walks the whole list.
std::vector<FilterPtr> HundredFilters() {
  std::vector<FilterPtr> filters;

  // Redirect wrappers: the target is a percent-encoded query value.
  const std::vector<std::pair<std::string, std::string>> redirects = {
      {"Google", "^https?://(?:www\\.)?google\\.[a-z.]+/url\\?(?:.*&)?q=([^&]+).*$"},
      {"Facebook", "^https?://l\\.facebook\\.com/l\\.php\\?u=([^&]+).*$"},
      {"Instagram", "^https?://l\\.instagram\\.com/\\?u=([^&]+).*$"},
      {"YouTube", "^https?://(?:www\\.)?youtube\\.com/redirect\\?(?:.*&)?q=([^&]+).*$"},
      {"Outlook", "^https?://[a-z0-9]+\\.safelinks\\.protection\\.outlook\\.com/\\?url=([^&]+).*$"},
      {"Slack", "^https?://slack-redir\\.net/link\\?url=([^&]+).*$"},
      {"Reddit", "^https?://out\\.reddit\\.com/[^?]*\\?url=([^&]+).*$"},
      {"LinkedIn", "^https?://(?:www\\.)?linkedin\\.com/safety/go\\?url=([^&]+).*$"},
      {"DuckDuckGo", "^https?://duckduckgo\\.com/l/\\?uddg=([^&]+).*$"},
      {"Steam", "^https?://steamcommunity\\.com/linkfilter/\\?url=([^&]+).*$"},
      {"VK", "^https?://vk\\.com/away\\.php\\?to=([^&]+).*$"},
      {"Skype", "^https?://[a-z0-9.]*skype\\.com/[^?]*\\?url=([^&]+).*$"},
      {"Disqus", "^https?://disq\\.us/url\\?url=([^&:]+).*$"},
      {"Twitter", "^https?://t\\.co/redirect\\?url=([^&]+).*$"},
      {"Mailchimp", "^https?://[a-z0-9]+\\.list-manage\\.com/track/click\\?.*&url=([^&]+).*$"},
  };
  for (const auto& [name, pattern] : redirects) {
    filters.push_back(MakeFilter("Unwrap " + name, pattern, PatternType::Regex, "unescape($1)"));
  }

  // Tracking parameters: the first one after "?" keeps the "?", later ones
  // take their "&" with them.
  const std::vector<std::string> parameters = {
      "utm_source", "utm_medium", "utm_campaign", "utm_term",   "utm_content", "utm_id",
      "fbclid",     "gclid",      "dclid",        "gbraid",     "wbraid",      "msclkid",
      "mc_cid",     "mc_eid",     "_ga",          "_gl",        "yclid",       "igshid",
      "ref_src",    "ref_url",    "spm",          "scm",        "vero_id",     "oly_anon_id",
      "oly_enc_id", "_hsenc",     "_hsmi",        "mkt_tok",    "trk",         "trkCampaign",
      "sc_cid",     "s_cid",      "ncid",         "cmpid",      "wt_mc",       "WT.mc_id",
      "icid",       "ito",        "zanpid",       "rb_clickid",
  };
  for (const std::string& parameter : parameters) {
    std::string escaped = Regex::Escape(parameter);
    filters.push_back(MakeFilter("Drop " + parameter, "([?&])" + escaped + "=[^&#]*&?",
                                 PatternType::Regex, "$1"));
  }

  // Scheme upgrades for hosts known to serve HTTPS.
  for (const char* host :
       {"example.org", "intranet.example.com", "wiki.example.com", "news.example.net",
        "docs.example.io", "shop.example.de", "mail.example.fr", "forum.example.it",
        "blog.example.es", "git.example.dev"}) {
    filters.push_back(MakeFilter(std::string("Upgrade ") + host, std::string("http://") + host,
                                 PatternType::StartsWith, std::string("https://") + host));
  }

  // AMP and mobile pages back to the normal page.
  for (const char* site : {"theguardian", "bbc", "cnn", "nytimes", "washingtonpost", "independent",
                           "reuters", "bloomberg", "lemonde", "spiegel"}) {
    filters.push_back(MakeFilter(
        std::string("AMP ") + site,
        std::string("^https://(?:www\\.)?") + site + "\\.(?:com|co\\.uk|fr|de)/amp/(.*)$",
        PatternType::Regex, std::string("https://www.") + site + ".com/$1"));
  }
  for (const char* suffix : {"/amp", "?amp=1", "&amp=1", "?outputType=amp", "/amp/"}) {
    filters.push_back(
        MakeFilter(std::string("Strip ") + suffix, suffix, PatternType::EndsWith, ""));
  }
  for (const char* host : {"m.wikipedia.org", "mobile.twitter.com", "m.facebook.com",
                           "m.youtube.com", "mobile.reuters.com"}) {
    std::string desktop = host;
    desktop.erase(0, desktop.find('.') + 1);
    filters.push_back(MakeFilter(std::string("Desktop ") + host, std::string("*://*") + host,
                                 PatternType::Glob, "https://" + desktop));
  }

  // Blocked hosts and tracking pixels.
  for (const char* host : {"doubleclick.net", "googlesyndication.com", "adservice.example",
                           "tracker.example", "pixel.example", "beacon.example", "ads.example.com",
                           "clicks.example.net", "metrics.example.org", "analytics.example.io",
                           "telemetry.example.dev", "track.example.shop", "stats.example.app",
                           "log.example.cloud", "affiliates.example.store"}) {
    filters.push_back(MakeFilter(std::string("Block ") + host, std::string(host) + "/",
                                 PatternType::Contains, "about:blank"));
  }

  filters.resize(100);
  return filters;
}

const std::vector<FilterPtr>& Filters() {
  static const std::vector<FilterPtr> filters = HundredFilters();
  return filters;
}

// Links that walk the list to different depths.
const std::vector<std::string>& Urls() {
  static const std::vector<std::string> urls = {
      // Matches no filter: every one of the 100 is tried.
      "https://github.com/quenmarta/quenmarta/pull/42/files?diff=split#diff-a1b2c3",
      // A Google redirect: the first filter unwraps it.
      "https://www.google.com/url?sa=t&rct=j&q=&esrc=s&source=web&cd=1&url=x&q=https%3A%2F%2F"
      "www.example.com%2Farticle%3Fid%3D7%26lang%3Den&usg=AOvVaw0abc",
      // A tracking parameter about a third down the list.
      "https://shop.example.com/product/123?color=blue&fbclid=IwAR2abcdefghijklmnop&size=m",
      // A long link without a match, with a fragment and many parameters.
      "https://www.example.com/search?query=link+router+desktop&page=3&sort=relevance&filter="
      "price%3A10-200&lang=en&region=eu&session=abcdef0123456789abcdef0123456789#results",
  };
  return urls;
}

void BM_ApplyList(benchmark::State& state) {
  const auto& filters = Filters();
  const std::string& url = Urls()[static_cast<std::size_t>(state.range(0))];
  const FilterResult outcome = Filter::ApplyList(filters, url);
  for (auto _ : state) {
    FilterResult result = Filter::ApplyList(filters, url);
    benchmark::DoNotOptimize(result);
  }
  state.SetLabel(std::to_string(filters.size()) + " filters, url #" +
                 std::to_string(state.range(0)) + (outcome.changed ? " changed" : " unchanged"));
}
BENCHMARK(BM_ApplyList)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

// The first ApplyList of a fresh process, which finds no compiled pattern in
// the cache. Each iteration rewrites the 100 filters as equivalent Regex
// filters carrying a distinct comment, so that every pattern is new to the
// cache; the rewriting itself is not timed.
void BM_ApplyListFirstUse(benchmark::State& state) {
  const std::string& url = Urls()[static_cast<std::size_t>(state.range(0))];
  std::int64_t generation = 0;
  std::vector<FilterPtr> fresh;
  for (auto _ : state) {
    state.PauseTiming();
    fresh.clear();
    const std::string comment = "(?#" + std::to_string(generation++) + ")";
    for (const FilterPtr& filter : Filters()) {
      fresh.push_back(std::make_shared<Filter>(
          filter->Id, filter->Priority, true, filter->Name,
          PatternType::ToRegex(filter->PatternType, filter->Pattern) + comment, PatternType::Regex,
          filter->Template));
    }
    state.ResumeTiming();
    FilterResult result = Filter::ApplyList(fresh, url);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ApplyListFirstUse)
    ->Arg(0)
    ->Arg(3)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

// What a fresh process pays the first time it sees the 100 patterns: parsing
// and compiling each, without JIT.
void BM_CompileHundredPatterns(benchmark::State& state) {
  std::vector<std::string> patterns;
  for (const FilterPtr& filter : Filters()) {
    patterns.push_back(PatternType::ToRegex(filter->PatternType, filter->Pattern));
  }
  for (auto _ : state) {
    for (const std::string& pattern : patterns) {
      Regex regex(pattern);
      benchmark::DoNotOptimize(regex);
    }
  }
}
BENCHMARK(BM_CompileHundredPatterns)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

struct ReplaceCase {
  const char* input;
  const char* pattern;
  const PatternType* kind;
  const char* template_text;
};

const ReplaceCase kReplaceCases[] = {
    // Redirect unwrapping with a percent-decoded group.
    {"https://l.facebook.com/l.php?u=https%3A%2F%2Fwww.example.com%2Fnews%2F2024%2Fstory%3Fref%3D"
     "fb&h=AT0abcdefghijklmnopqrstuvwxyz",
     "^https?://l\\.facebook\\.com/l\\.php\\?u=([^&]+).*$", &PatternType::Regex, "unescape($1)"},
    // Tracking parameter removal with a plain group reference.
    {"https://shop.example.com/product/123?utm_source=news&utm_medium=email&color=blue",
     "([?&])utm_[a-z]+=[^&#]*&?", &PatternType::Regex, "$1"},
    // A literal prefix and no match.
    {"https://github.com/quenmarta/quenmarta/pull/42", "http://", &PatternType::StartsWith,
     "https://"},
};

void BM_FindReplacerReplace(benchmark::State& state) {
  const ReplaceCase& test = kReplaceCases[state.range(0)];
  for (auto _ : state) {
    std::string result =
        FindReplacer::Replace(test.input, test.pattern, *test.kind, test.template_text);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_FindReplacerReplace)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kNanosecond)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

}  // namespace
}  // namespace quenmarta

BENCHMARK_MAIN();
