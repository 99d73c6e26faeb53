#pragma once

// Every name the two programs, their in-process parts and the session bus agree on, written out once.
// Both programs include this header; code anywhere else names these constants, never the texts.
namespace velmora::contract {

// The session bus.
namespace dbus {
inline constexpr char applicationService[] = "com.velmoracamera.App";
inline constexpr char extensionService[] = "com.velmoracamera.Extension";
inline constexpr char notificationsPath[] = "/com/velmoracamera/Notifications";
inline constexpr char notificationsInterface[] = "com.velmoracamera.DistributedNotifications";
inline constexpr char notificationsSignal[] = "Posted";
// The running application's reopen call.
inline constexpr char applicationPath[] = "/com/velmoracamera/Application";
inline constexpr char applicationInterface[] = "com.velmoracamera.Application";
inline constexpr char reopenMethod[] = "Reopen";
} // namespace dbus

// Distributed notifications between the application and the camera extension.
namespace distributed {
inline constexpr char forceStartWebRTC[] = "VELMORA.CAMERA.FORCE-START-WEBRTC";
inline constexpr char killWebRTC[] = "VELMORA.CAMERA.KILL-WEBRTC";
inline constexpr char stopWebRTC[] = "VELMORA.CAMERA.STOP-WEBRTC";
inline constexpr char restartWebRTC[] = "VELMORA.CAMERA.RESTART-WEBRTC";
inline constexpr char wantToWatch[] = "VELMORA.CAMERA.WANT-TO-WATCH";
inline constexpr char connection[] = "VELMORA.CAMERA.CONNECTION";
inline constexpr char updateLabel[] = "updateLabelNotificationFromExtension";
inline constexpr char trackStreamConsumer[] = "trackStreamConsumerFromExtension";
} // namespace distributed

// In-process notifications of the application.
namespace notification {
inline constexpr char handleTopMenuSelection[] = "handleTopMenuSelection";
inline constexpr char deminiaturizeIfNeeded[] = "deminiaturizeIfNeeded";
inline constexpr char willHideMainInterface[] = "willHideMainInterface";
inline constexpr char walletAddressUpdate[] = "walletAddressUpdate";
inline constexpr char viewHitTestingStateUpdate[] = "viewHitTestingStateUpdate";
inline constexpr char avatarUpdate[] = "avatarUpdate";
inline constexpr char tabSwitchPublisher[] = "tabSwitchPublisher";
inline constexpr char applyLens[] = "applyLensNotification";
inline constexpr char prepareToApplyLens[] = "prepareToApplyLensNotification";
inline constexpr char updateWebViewHeight[] = "updateWebViewHeight";
inline constexpr char setFirstProductAsSelected[] = "setFirstProductAsSelectedNotification";
inline constexpr char enableVelmoraLook[] = "enableVelmoraLook";
inline constexpr char productFiltersUpdate[] = "profuctFiltersUpdate";
inline constexpr char nftFiltersUpdate[] = "nftFiltersUpdate";
inline constexpr char addLoginView[] = "addLoginViewtNotification";
inline constexpr char toggleProgressWindow[] = "toggleProgressWindowNotification";
inline constexpr char loginUpdate[] = "loginUpdate";
inline constexpr char switchToDefaultTab[] = "switchToDefaultTab";
inline constexpr char snapLensesUpdate[] = "snapLensesUpdate";
inline constexpr char likeSelectedProduct[] = "likeSelectedProductNotification";
inline constexpr char dislikeSelectedProduct[] = "dislikeSelectedProductNotification";
inline constexpr char refreshToken[] = "refreshTokenNotification";
inline constexpr char registerTokenOnServer[] = "registerTokenOnServer";
inline constexpr char didRestoreMainInterface[] = "didRestoreMainInterface";
inline constexpr char toggleCloseButton[] = "toggleCloseButonNotification";
inline constexpr char updateGallery[] = "updateGallery";
inline constexpr char videoRecordingTime[] = "videoRecordingTime";
} // namespace notification

// The app-group suite both programs open, and its keys.
namespace sharedSettings {
inline constexpr char suiteName[] = "group.velmoracamera";
inline constexpr char webRtcClientId[] = "webRtcClientId";
inline constexpr char startCameraOnLaunch[] = "startCameraOnLaunch";
} // namespace sharedSettings

} // namespace velmora::contract
