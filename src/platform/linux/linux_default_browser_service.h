#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/contracts/roles.h"
#include "application/env.h"
#include "infrastructure/services/linux/linux_browser_service.h"
#include "infrastructure/system/proc.h"

namespace spdlog {
class logger;
}

namespace quenmarta {

// Makes Quenmarta the desktop's default web browser through a
// quenmarta.desktop entry in the user's applications folder and the xdg
// tools, each run with an argument vector. Registering remembers the
// browser that was the default before (see previous_default_browser.h), so
// that switching off gives the links back to it.
class LinuxDefaultBrowserService final : public ISetsDefaultBrowser {
 public:
  // `folders.applications` are searched in order; the first is the user's,
  // where the entry is written. `executable` is what the entry starts.
  // `data_folder` keeps the previous default browser.
  LinuxDefaultBrowserService(std::shared_ptr<spdlog::logger> logger,
                             LinuxFolders folders = LinuxFolders::ForCurrentUser(),
                             std::string executable = "", ProcessRunner run = &Proc::Run,
                             std::string data_folder = Env::AppDataPath());

  // On the worker pool. A failed toggle fails its future with the reason,
  // worded for the user.
  std::future<bool> SetAsDefault() override;
  std::future<void> ToggleDefault() override;
  std::future<bool> IsDefaultAsync() override;

  // Writes the entry, remembers the current default browser unless it is
  // our entry, then registers the entry with xdg-settings, or with xdg-mime
  // when xdg-settings fails. False when writing or registering fails (a
  // default that cannot be told or kept is only warned about); `failure`,
  // when given, then receives the reason.
  bool SetAsDefaultNow(std::string* failure = nullptr);
  // Whether our entry is the default handler of https links: read from the
  // mimeapps.list files (see DefaultByLists); when they name no installed
  // entry or cannot be read with certainty, xdg-mime is asked. Its answer
  // is kept, and asked again only once a file it reads has changed (see
  // XdgMimeInputs) or this service has registered an entry.
  bool IsDefault();
  // While Quenmarta is the default, hands every type the entry claims back
  // (see GiveBackEntry; false, with a warning, when there is no browser to
  // take them); otherwise SetAsDefaultNow. Yields whether the registration
  // succeeded; `failure`, when given, receives the reason it did not.
  bool Toggle(std::string* failure = nullptr);

  // The desktop entry's text; it claims ClaimedTypes.
  std::string EntryText() const;
  // Where the entry is written.
  std::string EntryPath() const;
  // The id of another browser's desktop entry that handles https links;
  // none when there is none.
  std::optional<std::string> OtherBrowserEntry() const;
  // Who gets the links back: the remembered previous default while its
  // desktop entry is installed (and not hidden), else OtherBrowserEntry.
  std::optional<std::string> GiveBackEntry() const;
  // The id of the desktop's default web browser now: the first installed
  // entry the mimeapps.list files name for https links, else what
  // `xdg-settings get default-web-browser` answers; none when neither
  // names a desktop-file id.
  std::optional<std::string> CurrentDefaultEntry() const;

  static constexpr std::string_view kEntryName = "quenmarta.desktop";
  // The link types Quenmarta asks for, in the order given to xdg-mime.
  static const std::vector<std::string>& HandledTypes();
  // The types the entry claims: the handled types, then
  // x-scheme-handler/about and x-scheme-handler/unknown, which xdg-settings
  // would otherwise add itself, slowly.
  static const std::vector<std::string>& ClaimedTypes();

 private:
  bool WriteEntry(std::string& failure);
  // Keeps CurrentDefaultEntry in the data folder unless it is our entry.
  void RememberCurrentDefault() const;
  // The default handler of https links as the mimeapps.list files name it
  // (DefaultApplication over MimeappsLists); none when no file names an
  // installed one. Throws when the files cannot tell.
  std::optional<std::string> DefaultByLists() const;
  // What xdg-mime's answer is read from, as it stands now: the status of
  // every mimeapps.list it looks at, of the defaults.list and
  // mimeinfo.cache files and of the applications folders and their
  // sub-folders (an entry added, removed or replaced changes its folder).
  std::string XdgMimeInputs() const;
  // xdg-mime's answer, asked only when its inputs changed since the kept one.
  bool IsDefaultByXdgMime();
  // Makes `entry_id` the default browser with xdg-settings, falling back to
  // xdg-mime for the handled types. Handing back to another browser,
  // xdg-mime gives it every claimed type in any case.
  bool Register(const std::string& entry_id, bool hand_back, std::string& failure);

  std::shared_ptr<spdlog::logger> logger_;
  LinuxFolders folders_;
  std::string executable_;
  ProcessRunner run_;
  std::string data_folder_;

  struct XdgMimeAnswer {
    std::string inputs;
    bool is_default;
  };
  std::mutex xdg_mime_mutex_;
  std::optional<XdgMimeAnswer> xdg_mime_answer_;
};

}  // namespace quenmarta
