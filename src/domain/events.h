#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <typeinfo>

#include "domain/browser.h"
#include "domain/date_time.h"
#include "domain/filter.h"
#include "domain/launch_match.h"
#include "domain/rule.h"

namespace quenmarta {

// The marker of every domain event. Events are value records: equal when of
// the same type with equal members.
class IEvent {
 public:
  virtual ~IEvent() = default;
  virtual bool Equals(const IEvent& other) const = 0;
  virtual std::string ToString() const = 0;
};

// An event the bus keeps for subscribers that come later, until it expires.
class IReplayEvent : public IEvent {
 public:
  // Whether the event has expired at `now`.
  virtual bool IsExpiredAt(DateTime now) const = 0;
  bool IsExpired() const { return IsExpiredAt(UtcNow()); }
};

// Gives an event record its value equality across the IEvent interface.
template <typename Derived, typename Base = IEvent>
class EventRecord : public Base {
 public:
  bool Equals(const IEvent& other) const final {
    return typeid(other) == typeid(Derived) &&
           static_cast<const Derived&>(*this) == static_cast<const Derived&>(other);
  }
  bool operator==(const EventRecord&) const { return true; }
};

// Text form of an entity member: entities are compared by identity and have
// no member-wise text, so they show their type's name; nothing when missing.
template <typename Entity>
std::string EntityText(const std::shared_ptr<Entity>& entity) {
  return entity ? std::string(Entity::kTypeName) : std::string();
}

#define QUENMARTA_ENTITY_EVENT(Name, Member, PointerType)           \
  struct Name final : EventRecord<Name> {                           \
    explicit Name(PointerType value) : Member(std::move(value)) {}  \
    PointerType Member;                                             \
    bool operator==(const Name&) const = default;                   \
    std::string ToString() const override {                         \
      return #Name " { " #Member " = " + EntityText(Member) + " }"; \
    }                                                               \
  }

struct AppEvent {
  struct Started final : EventRecord<Started> {
    bool operator==(const Started&) const = default;
    std::string ToString() const override { return "Started { }"; }
  };
  struct Stopped final : EventRecord<Stopped> {
    bool operator==(const Stopped&) const = default;
    std::string ToString() const override { return "Stopped { }"; }
  };
};

struct BrowserEvent {
  QUENMARTA_ENTITY_EVENT(Added, Browser, BrowserPtr);
  QUENMARTA_ENTITY_EVENT(Removed, Browser, BrowserPtr);
  QUENMARTA_ENTITY_EVENT(Updated, Browser, BrowserPtr);
};

struct ProfileEvent {
  QUENMARTA_ENTITY_EVENT(Added, Profile, ProfilePtr);
  QUENMARTA_ENTITY_EVENT(Removed, Profile, ProfilePtr);
  QUENMARTA_ENTITY_EVENT(Updated, Profile, ProfilePtr);
};

struct RuleEvent {
  QUENMARTA_ENTITY_EVENT(Added, Rule, RulePtr);
  QUENMARTA_ENTITY_EVENT(Removed, Rule, RulePtr);
  QUENMARTA_ENTITY_EVENT(Updated, Rule, RulePtr);
};

struct FilterEvent {
  QUENMARTA_ENTITY_EVENT(Added, Filter, FilterPtr);
  QUENMARTA_ENTITY_EVENT(Removed, Filter, FilterPtr);
  QUENMARTA_ENTITY_EVENT(Updated, Filter, FilterPtr);
};

#undef QUENMARTA_ENTITY_EVENT

struct DbEvent {
  // The database is initialised. Kept for late subscribers for 10 seconds
  // after the moment the event type is first used.
  struct Ready final : EventRecord<Ready, IReplayEvent> {
    explicit Ready(DateTime created) : Created(created) {}

    DateTime Created;

    bool IsExpiredAt(DateTime now) const override;
    bool operator==(const Ready&) const = default;
    std::string ToString() const override;

    // The one event the repository publishes and replaying subscribers ask
    // for; created at its first use.
    static const Ready& Instance();

    static constexpr Ticks kLifetime{100'000'000};
  };
};

struct LaunchRequestEvent {
  // A URL sent by the browser extension.
  struct FromBrowser final : EventRecord<FromBrowser> {
    explicit FromBrowser(std::string url) : Url(std::move(url)) {}
    std::string Url;
    // Set by the handler that hands the URL to a browser; shared by the
    // copies of one request, and not part of its value.
    const std::shared_ptr<std::atomic<bool>>& Outcome() const { return opened_; }
    bool Opened() const { return opened_->load(); }
    bool operator==(const FromBrowser& other) const { return Url == other.Url; }
    std::string ToString() const override;

   private:
    std::shared_ptr<std::atomic<bool>> opened_ = std::make_shared<std::atomic<bool>>(false);
  };
};

struct LaunchMatchEvent {
  // The match found for a URL.
  struct Created final : EventRecord<Created> {
    explicit Created(LaunchMatch match) : Match(std::move(match)) {}
    LaunchMatch Match;
    bool operator==(const Created&) const = default;
    std::string ToString() const override;
  };
};

struct UpdateEvent {
  // A newer version can be installed.
  struct Available final : EventRecord<Available> {
    explicit Available(std::string version) : Version(std::move(version)) {}
    std::string Version;
    bool operator==(const Available&) const = default;
    std::string ToString() const override;
  };
};

}  // namespace quenmarta
