// The effect send of an instrument.
#include "core/performance/pc_performance.h"

#include <algorithm>

namespace reelvane::performance {

int PcPerformance::effects(int program, QStringView style) {
    const int base = style == u"natural" ? 5 : style == u"session" ? 9 : 0;
    int send = base;
    switch (program) {
        case -1:
        case 21:
        case 22:
        case 23:
        case 72:
        case 73:
        case 74:
        case 78:
        case 110:
            send = 0;
            break;
        case 109:
            send = base - 2;
            break;
        case 24:
        case 105:
            send = base - 4;
            break;
        case 0:
            send = base - 3;
            break;
        default:
            break;
    }
    return std::clamp(send, 0, 127);
}

}  // namespace reelvane::performance
