// The words for a value's quality and a station's state, wherever the tool
// shows, logs, exports or publishes them: one table each, so the JSON line,
// the web view, the metrics, MQTT and the log never name a state two ways.
#ifndef ORVEX_HOST_MODEL_STATE_NAMES_H
#define ORVEX_HOST_MODEL_STATE_NAMES_H

// In the order of orvex::Quality: Good, Stale, Bad.
constexpr const char *const QualityNames[] = {"good", "stale", "bad"};
// In the order of orvex::StationState: Unknown, Online, Offline.
constexpr const char *const StationStateNames[] = {"unknown", "online", "offline"};

#endif // ORVEX_HOST_MODEL_STATE_NAMES_H
