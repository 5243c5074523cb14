/*
 * Ties one window to the system media transport controls. create obtains the controls object for
 * an HWND, attach subscribes to its button and seek events, and update pushes status, titles,
 * enabled buttons and the timeline out to it. The other methods use controls_ unchecked, so create
 * hands out an object only once it is filled. Times are milliseconds on the host's side and 100 ns
 * units on the system's, and both directions convert by 10,000.
 */
#include "media_controls.h"

#include <roapi.h>

#include <cstdio>
#include <cwchar>

namespace brennavox::platform {

namespace {

// Owns one HSTRING for a scope; a copy would delete the same handle twice, so copying is off.
class HString {
 public:
  explicit HString(std::string_view text) {
    const std::wstring wide = widen(text);
    // The characters are copied, so wide may end with the constructor. Empty text gives a null
    // HSTRING, which is the valid empty string and may be passed and deleted as such.
    WindowsCreateString(wide.c_str(), static_cast<UINT32>(wide.size()), &value_);
  }
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;
  ~HString() { WindowsDeleteString(value_); }
  HSTRING get() const { return value_; }

 private:
  HSTRING value_ = nullptr;
};

smtc::Status status_of(PlaybackStatus s) {
  switch (s) {
    case PlaybackStatus::Playing: return smtc::Status::Playing;
    case PlaybackStatus::Paused: return smtc::Status::Paused;
    case PlaybackStatus::Stopped: return smtc::Status::Stopped;
  }
  // Reached for a value that matches no case above.
  return smtc::Status::Closed;
}

// One millisecond is 10,000 units of 100 ns: 1500 ms becomes 15,000,000.
smtc::TimeSpan span_of_ms(std::int64_t ms) { return {ms * 10'000}; }

}  // namespace

std::unique_ptr<MediaControls> MediaControls::create(HWND window, std::string& error) {
  if (!window) {
    error = "Windows media controls require an HWND in MediaControlsOptions.";
    return nullptr;
  }
  // A string reference borrows the static characters and keeps its state in header, so header must
  // outlive name and there is nothing to delete.
  HSTRING_HEADER header;
  HSTRING name = nullptr;
  if (FAILED(WindowsCreateStringReference(smtc::kControlsClass, static_cast<UINT32>(wcslen(smtc::kControlsClass)),
                                          &header, &name))) {
    error = "no Windows Runtime strings";
    return nullptr;
  }
  ComPtr<smtc::IInterop> interop;
  HRESULT hr = RoGetActivationFactory(name, smtc::kInteropIid, reinterpret_cast<void**>(interop.put()));
  if (FAILED(hr)) {
    char text[64];
    std::snprintf(text, sizeof text, "activation failed (0x%08lx)", static_cast<unsigned long>(hr));
    error = text;
    return nullptr;
  }
  // The constructor is private, which rules out std::make_unique.
  auto controls = std::unique_ptr<MediaControls>(new MediaControls());
  hr = interop->GetForWindow(window, smtc::kControlsIid, reinterpret_cast<void**>(controls->controls_.put()));
  if (FAILED(hr) || !controls->controls_) {
    char text[64];
    std::snprintf(text, sizeof text, "GetForWindow failed (0x%08lx)", static_cast<unsigned long>(hr));
    error = text;
    return nullptr;
  }
  controls->controls_->put_IsEnabled(true);
  return controls;
}

void MediaControls::attach(Handlers handlers) {
  // Stored before the subscriptions below, since an event may arrive on another thread as soon as
  // its handler is added.
  handlers_ = std::move(handlers);
  EventRegistrationToken token{};
  auto buttons = make_handler<smtc::IButtonHandler, smtc::IControls*, smtc::IButtonPressedEventArgs*>(
      smtc::kButtonHandlerIid, [this](smtc::IControls*, smtc::IButtonPressedEventArgs* args) -> HRESULT {
        smtc::Button button{};
        if (!args || FAILED(args->get_Button(&button)) || !handlers_.button) return S_OK;
        switch (button) {
          case smtc::Button::Play: handlers_.button(MediaButton::Play); break;
          case smtc::Button::Pause: handlers_.button(MediaButton::Pause); break;
          case smtc::Button::Stop: handlers_.button(MediaButton::Stop); break;
          case smtc::Button::Next: handlers_.button(MediaButton::Next); break;
          case smtc::Button::Previous: handlers_.button(MediaButton::Previous); break;
          // Record, FastForward and Rewind are not passed on to the host.
          default: break;
        }
        return S_OK;
      });
  controls_->add_ButtonPressed(buttons.get(), &token);
  if (auto two = controls_.query<smtc::IControls2>(smtc::kControls2Iid)) {
    auto seeks = make_handler<smtc::IPositionHandler, smtc::IControls*, smtc::IPositionChangeRequestedEventArgs*>(
        smtc::kPositionHandlerIid, [this](smtc::IControls*, smtc::IPositionChangeRequestedEventArgs* args) -> HRESULT {
          smtc::TimeSpan at{};
          // Back to milliseconds; the division drops the rest, so 15,009,999 units give 1500.
          if (args && SUCCEEDED(args->get_RequestedPlaybackPosition(&at)) && handlers_.seek)
            handlers_.seek(at.duration / 10'000);
          return S_OK;
        });
    two->add_PlaybackPositionChangeRequested(seeks.get(), &token);
  }
}

void MediaControls::set_playback(PlaybackStatus status) { controls_->put_PlaybackStatus(status_of(status)); }

void MediaControls::set_metadata(const std::string& title, const std::string& artist) {
  ComPtr<smtc::IDisplayUpdater> display;
  if (FAILED(controls_->get_DisplayUpdater(display.put())) || !display) return;
  display->put_Type(smtc::PlaybackType::Music);
  ComPtr<smtc::IMusicDisplayProperties> music;
  if (SUCCEEDED(display->get_MusicProperties(music.put())) && music) {
    HString t(title), a(artist);
    music->put_Title(t.get());
    music->put_Artist(a.get());
  }
  // The changes above show only once Update commits them.
  display->Update();
}

void MediaControls::update(MediaState::Snapshot s, PlaybackStatus status, const void*) {
  set_playback(status);
  set_metadata(s.title, s.artist);
  controls_->put_IsPlayEnabled(s.capabilities.can_play);
  controls_->put_IsPauseEnabled(s.capabilities.can_pause);
  controls_->put_IsNextEnabled(s.capabilities.can_go_next);
  controls_->put_IsPreviousEnabled(s.capabilities.can_go_previous);
  controls_->put_IsStopEnabled(status != PlaybackStatus::Stopped);

  // The overlay's position bar: the track's length and where playback is now.
  const auto two = controls_.query<smtc::IControls2>(smtc::kControls2Iid);
  const auto length = s.timeline.duration_ms;
  // Without a length the bar has no end to show, and the timeline sent last stays in place.
  if (!two || !length) return;
  HSTRING_HEADER header;
  HSTRING name = nullptr;
  WindowsCreateStringReference(smtc::kTimelineClass, static_cast<UINT32>(wcslen(smtc::kTimelineClass)), &header, &name);
  ComPtr<IInspectable> object;
  if (FAILED(RoActivateInstance(name, object.put()))) return;
  auto timeline = object.query<smtc::ITimelineProperties>(smtc::kTimelineIid);
  if (!timeline) return;
  timeline->put_StartTime(span_of_ms(0));
  timeline->put_MinSeekTime(span_of_ms(0));
  timeline->put_EndTime(span_of_ms(*length));
  timeline->put_MaxSeekTime(span_of_ms(*length));
  // The position is asked for at the current moment rather than at the time of the report.
  timeline->put_Position(span_of_ms(s.timeline.position_at(Timeline::Clock::now())));
  two->UpdateTimelineProperties(timeline.get());
}

}  // namespace brennavox::platform
