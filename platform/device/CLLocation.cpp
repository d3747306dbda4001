/*
 * Keeps one process-wide device location state and the list of managers that are updating, and
 * turns that state into delayed delegate reports. Starting a manager registers it and schedules a
 * report on the main run loop. Each new schedule or stop bumps the manager's generation, so only
 * the latest pending report runs. Changing the state reschedules every registered manager, and a
 * report of denied or off stops its manager and removes it from the list.
 */
#include "platform/device/CLLocation.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "platform/foundation/NSString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"

namespace {
struct LocationSettings {
    CLDeviceLocationState state;
    // Managers that are updating now, told when the state changes (main thread).
    std::vector<std::weak_ptr<CLLocationManager>> updating;
};
// Never destroyed: managers may still be stopped while the process's statics go at exit.
LocationSettings& locationSettings() {
    static LocationSettings* s = new LocationSettings;
    return *s;
}

// Drops the given manager and any entry whose manager is already gone, so no dead entries remain
// after a stop.
void forget(const CLLocationManager* manager) {
    auto& list = locationSettings().updating;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [manager](const std::weak_ptr<CLLocationManager>& w) {
                                  auto m = w.lock();
                                  return !m || m.get() == manager;
                              }),
               list.end());
}
}  // namespace

void CLLocation::initWithLatitude(CLLocationDegrees latitude, CLLocationDegrees longitude) {
    coordinate_ = {latitude, longitude};
    timestamp_ = Clock::now();
}

std::string CLLocation::description() const {
    return stringWithFormat("<%+.8f,%+.8f>", coordinate_.latitude, coordinate_.longitude);
}

CLLocationManager::~CLLocationManager() {
    auto& list = locationSettings().updating;
    // By the time the destructor runs, this manager's own weak entry has expired, so clearing
    // expired entries removes it.
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }), list.end());
}

void CLLocationManager::startUpdatingLocation() {
    // A second start adds no duplicate entry but still reschedules, which restarts the delay.
    if (!updating_) {
        updating_ = true;
        locationSettings().updating.push_back(self<CLLocationManager>());
    }
    scheduleReport();
}

void CLLocationManager::stopUpdatingLocation() {
    updating_ = false;
    ++generation_;
    forget(this);
}

void CLLocationManager::scheduleReport() {
    // Each schedule takes a new generation. The callback runs report only if the manager still
    // lives, is updating, and no later schedule or stop has bumped the number.
    unsigned long generation = ++generation_;
    std::weak_ptr<CLLocationManager> weak = self<CLLocationManager>();
    RunLoop::main().performAfterDelay(kCLReportDelay, [weak, generation] {
        auto me = weak.lock();
        if (me && me->updating_ && me->generation_ == generation) me->report();
    });
}

void CLLocationManager::report() {
    auto me = self<CLLocationManager>();
    const CLDeviceLocationState state = locationSettings().state;
    auto delegate = delegate_.lock();
    if (state.kind != CLDeviceLocationState::Kind::Position) {
        // Unknown maps to code 0 and leaves the manager updating. Denied and off both map to code
        // 1 and stop the manager before the delegate hears, so a restart from inside the callback
        // stays in effect.
        long code = state.kind == CLDeviceLocationState::Kind::Unknown ? kCLErrorLocationUnknown : kCLErrorDenied;
        if (code == kCLErrorDenied) stopUpdatingLocation();   // nothing more will come
        if (delegate) delegate->locationManager_didFailWithError(me, NSError::errorWithDomain(kCLErrorDomain, code));
        return;
    }
    // The previous position is used only by the pre-6 callback, which gets it as the old location
    // (null on the first report).
    auto old = location_;
    auto fresh = std::make_shared<CLLocation>();
    fresh->initWithLatitude(state.coordinate.latitude, state.coordinate.longitude);
    location_ = fresh;
    if (!delegate) return;
    if (UISystemVersionNumber() >= 6) delegate->locationManager_didUpdateLocations(me, {fresh});
    else delegate->locationManager_didUpdateToLocation_fromLocation(me, fresh, old);
}

bool CLLocationManager::locationServicesEnabled() {
    return locationSettings().state.kind != CLDeviceLocationState::Kind::Off;
}

void CLLocationManager::setDeviceLocationState(const CLDeviceLocationState& state) {
    locationSettings().state = state;
    // Managers that are updating report the new state.
    auto list = locationSettings().updating;
    for (auto& w : list)
        if (auto m = w.lock()) m->scheduleReport();
}

CLDeviceLocationState CLLocationManager::deviceLocationState() { return locationSettings().state; }

std::string CLLocationManager::setDeviceLocationStateFromText(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.size() == 1 && words[0] == "denied") setDeviceLocationState({CLDeviceLocationState::Kind::Denied, {}});
    else if (words.size() == 1 && words[0] == "off") setDeviceLocationState({CLDeviceLocationState::Kind::Off, {}});
    else if (words.size() == 1 && words[0] == "unknown") setDeviceLocationState({CLDeviceLocationState::Kind::Unknown, {}});
    else if (words.size() == 2) {
        char* end1 = nullptr;
        char* end2 = nullptr;
        double lat = std::strtod(words[0].c_str(), &end1);
        double lon = std::strtod(words[1].c_str(), &end2);
        // A non-empty rest after either number, or a value out of range, is rejected, and the
        // negated range test also rejects NaN: "31.2 121.5" sets a position, while "31.2x 121.5"
        // fails.
        if (*end1 || *end2 || !(lat >= -90 && lat <= 90) || !(lon >= -180 && lon <= 180))
            return "location needs a latitude (-90..90) and a longitude (-180..180)";
        setDeviceLocationState(CLDeviceLocationState::position(lat, lon));
    } else {
        // Empty text and three or more words land here.
        return "location takes LAT LON, denied, off or unknown";
    }
    return "";
}

void CLLocationManager::resetForTesting() {
    locationSettings().state = CLDeviceLocationState{};
    locationSettings().updating.clear();
}
