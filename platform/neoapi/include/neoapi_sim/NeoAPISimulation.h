#pragma once

#include <cstdint>
#include <string>

#include "simcam/StreamSettings.h"

// Controls of the simulated neoAPI cameras, for tests and demonstrations. The number of
// cameras comes from MORVALEN_SIM_NEOAPI_CAMERAS (0 when unset).
namespace neoapi_sim {

// Camera i has the ID "700000<i>", vendor "Baumer", model "VCXG-SIM", serial "SIM<i>"
// and transport-layer type "GEV".
void set_camera_count(unsigned count);
unsigned camera_count();

// Image size and frame rate of cameras connected from now on.
void set_stream_settings(const simcam::StreamSettings& settings);

// Failures, each raised as the SDK's own exception kinds.
void fail_refresh(bool fail);         // CamInfoList::Refresh throws NeoException
void fail_connect(bool fail);         // Cam::Connect throws NotConnectedException
void fail_feature_writes(bool fail);  // Set throws FeatureAccessException
void fail_feature_reads(bool fail);   // Get, GetMin, GetMax throw FeatureAccessException
// The next `count` GetImage calls throw NoImageBufferException.
void fail_get_image(unsigned count);

// Properties of a feature by name, for every camera.
void set_feature_available(const std::string& name, bool available);
void set_feature_writable(const std::string& name, bool writable);
void set_feature_representation(const std::string& name, const std::string& representation);

// Clears every failure and feature override; keeps the camera count.
void reset_controls();

// Images streamed by all cameras since the process started.
std::uint64_t images_streamed();

}  // namespace neoapi_sim
