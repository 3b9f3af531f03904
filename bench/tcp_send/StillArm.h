#pragma once
// What the data server's benchmarks share: a driver with a typical reading and a free port of the
// loopback address for the server.

#include "arm/CArm.h"

#include <QTcpServer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvix::bench {

// A driver with a typical reading: six-digit coordinates with three decimals.
class StillArm : public CArm {
public:
    std::string Name() const override { return "Wexor"; }
    int16_t NumberOfAxis() const override { return 6; }
    double CooX(int16_t) const override { return 412.387; }
    double CooY(int16_t) const override { return -127.045; }
    double CooZ(int16_t) const override { return 96.2; }
    double ExtX(int16_t) const override { return 398.111; }
    double ExtY(int16_t) const override { return -120.5; }
    double ExtZ(int16_t) const override { return 101.875; }
    int16_t CodPoint() const override { return 1; }
    bool Button1() const override { return false; }
    bool Button2() const override { return true; }
    bool Button3() const override { return false; }
};

inline int16_t freePort()
{
    for (int port = 23000; port < 32000; ++port) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port)))
            return static_cast<int16_t>(port);
    }
    std::fprintf(stderr, "no free port\n");
    std::exit(1);
}

}  // namespace orvix::bench
