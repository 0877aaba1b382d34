/*
 * Builds the batch progress line from counts and elapsed seconds: the rate is pictures done
 * divided by seconds (0 when no time has passed), and with a known total the time left is the
 * remaining pictures at that rate, rounded up to whole seconds.
 */
#include "axisjob/progress_text.h"

#include <cmath>
#include <cstdio>

std::string ProgressText(size_t done, std::optional<size_t> total, size_t failed, double seconds) {
    char rate[32] = "";
    const double perSecond = seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0;
    std::snprintf(rate, sizeof rate, "%.1f", perSecond);
    std::string text = "zorva-axis: " + std::to_string(done);
    text += total ? " of " + std::to_string(*total) + " pictures" : std::string(done == 1 ? " picture" : " pictures");
    text += ", " + std::to_string(failed) + " failed, " + rate + " pictures/s";
    // No estimate before anything is done, or once more are done than the total said, so the
    // unsigned subtraction cannot wrap; for example 40 of 100 at 2.0/s leaves ceil(60 / 2) = 30,
    // shown as ", 30 s left".
    if (total && perSecond > 0.0 && done <= *total) {
        const auto left = static_cast<long long>(std::ceil(static_cast<double>(*total - done) / perSecond));
        char when[48];
        if (left >= 3600) {
            std::snprintf(when, sizeof when, ", %lld h %02lld min left", left / 3600, left / 60 % 60);
        } else if (left >= 60) {
            std::snprintf(when, sizeof when, ", %lld min %02lld s left", left / 60, left % 60);
        } else {
            std::snprintf(when, sizeof when, ", %lld s left", left);
        }
        text += when;
    }
    return text;
}
