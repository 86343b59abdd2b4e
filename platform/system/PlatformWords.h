#pragma once

// This platform's words: every user-visible text that names a component of the computer the
// monitor runs on — its secret store (the Secret Service keyring), its depth camera and the
// access to it. One table, so the validation session's failures, the token store's errors and
// the screen say the same thing the same way. Not here, because files and peers rely on them:
// wire values, the diagnostic's schema and member names, the CLI's event names and the stream's
// fixed error texts.

namespace skelda {

struct PlatformWords {
    PlatformWords() = delete;

    // ---- the pairing token's store --------------------------------------------------------------
    static constexpr const char* tokenStoreFailure =
        "The pairing token could not be accessed in the keyring.";
    static constexpr const char* tokenRemovalFailed = "Pairing token could not be removed from the keyring.";
    static constexpr const char* tokenRemoved = "Pairing token removed from the keyring.";
    static constexpr const char* tokenStoredPlaceholder = "Token stored in keyring";
    static constexpr const char* tokenStaysInKeyring =
        "The bearer token stays in this computer's keyring and is sent only over wss.";

    // ---- the capability probe section -----------------------------------------------------------
    static constexpr const char* capabilityProbeTitle = "Depth capability probe";
    static constexpr const char* sceneDepthCapability = "Depth stream";
    static constexpr const char* smoothedSceneDepthCapability = "Smoothed depth";
    static constexpr const char* sceneMeshCapability = "Scene mesh";
    static constexpr const char* worldPoseCapability = "World pose";
    static constexpr const char* rawPhotonHistogramsCapability = "Raw photon histograms";
    static constexpr const char* rawPhotonHistogramReason =
        "Depth cameras deliver derived depth, not the raw per-zone photon timing histograms required by "
        "this NLOS pipeline.";

    // ---- why a validation run could not run or stopped ------------------------------------------
    static constexpr const char* noDepthCamera =
        "No depth camera found. Connect a depth camera (such as an Orbbec Astra, an ASUS Xtion or a "
        "Kinect for Xbox 360) and retry.";
    // There is no permission prompt here: access is the device's file permissions.
    static constexpr const char* cameraAccessRestricted =
        "Camera access is restricted on this computer. Ask the administrator for access to the depth "
        "camera's device before retrying.";
    static constexpr const char* cameraAccessUnavailable =
        "Camera access is unavailable. Install the depth camera's udev rules (its Debian driver package "
        "ships them), reconnect the camera and retry visible depth validation.";
    static constexpr const char* cameraAccessDeclined =
        "Camera access was declined. Allow this user to open the depth camera's device, reconnect the "
        "camera and retry visible depth validation.";
    static constexpr const char* frameStreamStopped =
        "The depth camera's frame stream stopped before this phase completed. Keep the camera connected "
        "and the window open, then retry.";
    // Followed by the camera driver's own description of the failure.
    static constexpr const char* depthCameraFailurePrefix = "Depth camera validation stopped: ";
    static constexpr const char* depthCameraInterrupted =
        "Depth camera validation was interrupted. Start a new run when the camera is available again.";
    // The driver's side of a failure, each after depthCameraFailurePrefix; the ones ending in an
    // open parenthesis take the driver's own words and ")."
    static constexpr const char* depthCameraDisconnected =
        "the depth camera was disconnected. Reconnect it and start a new run.";
    static constexpr const char* depthCameraOpenFailed = "the depth camera could not be opened (";
    static constexpr const char* depthCameraWithoutDepth = "the device has no depth sensor.";
    static constexpr const char* depthStreamNotCreated = "the depth stream could not be created (";
    static constexpr const char* depthStreamNotStarted = "the depth stream could not start (";
    static constexpr const char* depthCameraAlreadyStreaming = "the depth camera is already streaming.";

    // ---- the depth device a run uses, as the validation panel and depth-check name it -----------
    static constexpr const char* depthCameraLine = "Depth camera: "; // followed by the device's name
    static constexpr const char* noDepthCameraName = "none found";
    // Each camera backend names its own devices (a test device, a recording) beside its code.

    // ---- screen texts that speak of the depth camera --------------------------------------------
    static constexpr const char* flightPlanDepthCheck =
        "Validate this computer's depth camera before opening the NLOS monitor.";
    // Says what the capability section says a depth camera delivers: derived depth, no mesh, no pose.
    static constexpr const char* depthIsContextOnly =
        "The depth camera's derived depth is context only. The app never labels it as optical NLOS "
        "evidence.";
    static constexpr const char* pointCloudExplanation =
        "The point cloud is a deterministic rendering of gated reconstruction tracks and relay geometry. "
        "It is not raw depth camera output.";
    // The point-cloud canvas's second caption, drawn in capitals.
    static constexpr const char* pointCloudNotRawCaption = "NOT RAW DEPTH CAMERA DATA";
};

} // namespace skelda
