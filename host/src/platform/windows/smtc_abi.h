// The part of the Windows Runtime's media transport controls (Windows.Media) the host uses, declared
// as the ABI has it: the interfaces in vtable order with their identifiers, from the Windows SDK's
// windows.media.idl and SystemMediaTransportControlsInterop.idl. mingw-w64's windows.media.h has none
// of them.
#pragma once

#include <eventtoken.h>
#include <inspectable.h>
#include <winstring.h>

namespace brennavox::platform::smtc {

// Passed by value through the ABI, so it must stay a single 64-bit integer. One second is
// 10,000,000 units.
struct TimeSpan {
  INT64 duration;  // 100 ns units
};

// The numbers cross the ABI as 32-bit integers: they are fixed by Windows and must not be
// renumbered.
enum class Status : INT32 { Closed = 0, Changing = 1, Stopped = 2, Playing = 3, Paused = 4 };
enum class PlaybackType : INT32 { Unknown = 0, Music = 1 };
// Next is 6 and not 3, because the values the host does not act on keep their places in the
// numbering.
enum class Button : INT32 {
  Play = 0,
  Pause = 1,
  Stop = 2,
  Record = 3,
  FastForward = 4,
  Rewind = 5,
  Next = 6,
  Previous = 7
};

// Each identifier must match its interface below: QueryInterface and the factory calls go by these
// bytes alone, and the result is then cast to the declared struct without a further check.
inline constexpr IID kInteropIid = {0xddb0472d, 0xc911, 0x4a1f, {0x86, 0xd9, 0xdc, 0x3d, 0x71, 0xa9, 0x5f, 0x5a}};
inline constexpr IID kControlsIid = {0x99fa3ff4, 0x1742, 0x42a6, {0x90, 0x2e, 0x08, 0x7d, 0x41, 0xf9, 0x65, 0xec}};
inline constexpr IID kControls2Iid = {0xea98d2f6, 0x7f3c, 0x4af2, {0xa5, 0x86, 0x72, 0x88, 0x98, 0x08, 0xef, 0xb1}};
inline constexpr IID kTimelineIid = {0x5125316a, 0xc3a2, 0x475b, {0x85, 0x07, 0x93, 0x53, 0x4d, 0xc8, 0x8f, 0x15}};
// The two handler types are instances of a generic delegate. The Windows Runtime derives such an
// identifier from the generic type and its arguments, so each event-argument type has its own.
inline constexpr IID kButtonHandlerIid = {0x0557e996, 0x7b23, 0x5bae, {0xaa, 0x81, 0xea, 0x0d, 0x67, 0x11, 0x43, 0xa4}};
inline constexpr IID kPositionHandlerIid = {
    0x44e34f15, 0xbdc0, 0x50a7, {0xac, 0xe4, 0x39, 0xe9, 0x1f, 0xb7, 0x53, 0xf1}};
// The runtime classes are looked up by these full names; callers measure them with wcslen, so the
// terminator is not counted.
inline constexpr wchar_t kControlsClass[] = L"Windows.Media.SystemMediaTransportControls";
inline constexpr wchar_t kTimelineClass[] = L"Windows.Media.SystemMediaTransportControlsTimelineProperties";

// Implemented by the activation factory of the controls class. IUnknown and IInspectable take
// three vtable slots each, so GetForWindow sits in slot 6, counted from 0.
struct IInterop : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE GetForWindow(HWND window, REFIID riid, void** controls) = 0;
};

// The getters and the album artist are declared to hold their slots: put_Title must be slot 7 and
// put_Artist slot 11. Removing or moving a line would make later calls land in another method.
struct IMusicDisplayProperties : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Title(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Title(HSTRING value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AlbumArtist(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AlbumArtist(HSTRING value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Artist(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Artist(HSTRING value) = 0;
};

// Properties the host does not touch are typed IInspectable*, which keeps the slot and the
// pointer's size without declaring their interfaces. Update is slot 17 and depends on every line
// above it.
struct IDisplayUpdater : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Type(PlaybackType* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Type(PlaybackType value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AppMediaId(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AppMediaId(HSTRING value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Thumbnail(IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Thumbnail(IInspectable* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MusicProperties(IMusicDisplayProperties** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_VideoProperties(IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ImageProperties(IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyFromFileAsync(PlaybackType type, IInspectable* source, IInspectable** op) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearAll() = 0;
  virtual HRESULT STDMETHODCALLTYPE Update() = 0;
};

struct IButtonPressedEventArgs : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Button(Button* value) = 0;
};

struct IPositionChangeRequestedEventArgs : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_RequestedPlaybackPosition(TimeSpan* value) = 0;
};

// The handlers name IControls and IControls names the handlers, so one side has to be declared
// ahead.
struct IControls;

// TypedEventHandler<SystemMediaTransportControls, …EventArgs>
struct IButtonHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(IControls* sender, IButtonPressedEventArgs* args) = 0;
};
// Delegates derive from IUnknown and not from IInspectable, so Invoke is slot 3, right after
// Release.
struct IPositionHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(IControls* sender, IPositionChangeRequestedEventArgs* args) = 0;
};

// A boolean property takes two slots, getter first. The Windows type boolean is one byte wide,
// unlike BOOL with its four.
#define BRENNAVOX_SMTC_FLAG(Name)                                   \
  virtual HRESULT STDMETHODCALLTYPE get_##Name(boolean* value) = 0; \
  virtual HRESULT STDMETHODCALLTYPE put_##Name(boolean value) = 0;

struct IControls : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_PlaybackStatus(Status* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_PlaybackStatus(Status value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DisplayUpdater(IDisplayUpdater** value) = 0;
  // An enumeration in the SDK, taken here as the 32-bit integer it is in the ABI.
  virtual HRESULT STDMETHODCALLTYPE get_SoundLevel(INT32* value) = 0;
  // Eleven flags of two slots each fill slots 10 to 31, which puts add_ButtonPressed in slot 32.
  // Their order is the vtable's: Stop comes before Pause, and Previous before Next.
  BRENNAVOX_SMTC_FLAG(IsEnabled)
  BRENNAVOX_SMTC_FLAG(IsPlayEnabled)
  BRENNAVOX_SMTC_FLAG(IsStopEnabled)
  BRENNAVOX_SMTC_FLAG(IsPauseEnabled)
  BRENNAVOX_SMTC_FLAG(IsRecordEnabled)
  BRENNAVOX_SMTC_FLAG(IsFastForwardEnabled)
  BRENNAVOX_SMTC_FLAG(IsRewindEnabled)
  BRENNAVOX_SMTC_FLAG(IsPreviousEnabled)
  BRENNAVOX_SMTC_FLAG(IsNextEnabled)
  BRENNAVOX_SMTC_FLAG(IsChannelUpEnabled)
  BRENNAVOX_SMTC_FLAG(IsChannelDownEnabled)
  virtual HRESULT STDMETHODCALLTYPE add_ButtonPressed(IButtonHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ButtonPressed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PropertyChanged(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PropertyChanged(EventRegistrationToken token) = 0;
};

#undef BRENNAVOX_SMTC_FLAG

// An instance is activated by kTimelineClass, filled through the setters and handed to
// IControls2::UpdateTimelineProperties.
struct ITimelineProperties : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_StartTime(TimeSpan* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_StartTime(TimeSpan value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_EndTime(TimeSpan* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_EndTime(TimeSpan value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MinSeekTime(TimeSpan* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_MinSeekTime(TimeSpan value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MaxSeekTime(TimeSpan* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_MaxSeekTime(TimeSpan value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Position(TimeSpan* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Position(TimeSpan value) = 0;
};

// A second interface of the same controls object, reached by QueryInterface, since a later
// interface cannot add slots to IControls. The three property pairs put UpdateTimelineProperties
// in slot 12.
struct IControls2 : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_AutoRepeatMode(INT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AutoRepeatMode(INT32 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ShuffleEnabled(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ShuffleEnabled(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PlaybackRate(DOUBLE* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_PlaybackRate(DOUBLE value) = 0;
  virtual HRESULT STDMETHODCALLTYPE UpdateTimelineProperties(ITimelineProperties* timeline) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PlaybackPositionChangeRequested(IPositionHandler* handler,
                                                                        EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PlaybackPositionChangeRequested(EventRegistrationToken token) = 0;
};

}  // namespace brennavox::platform::smtc
