// Test-process set-up shared by the online modules' tests.
#pragma once

#include <QSettings>
#include <QString>
#include <functional>
#include <memory>

namespace online_test {

// The temporary folder that stands in for HOME in this test process.
QString HomeDir();

// Runs the Qt event loop until `done` holds or `timeout_ms` passes.
bool WaitFor(const std::function<bool()>& done, int timeout_ms = 10000);

// Lets queued events run for `ms` milliseconds.
void Spin(int ms);

// The application's settings file, for keys without a setter.
std::unique_ptr<QSettings> Settings();

// Removes the settings and data the previous case left behind.
void ResetAppData();

}  // namespace online_test
