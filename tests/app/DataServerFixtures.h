#pragma once
// A client program of the data server on the loopback address, and message boxes that stay open
// until the test answers them.

#include <QEventLoop>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>
#include <QVariant>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "kit/MsgBox.h"
#include "settings/Module1.h"
#include "tcp/CServerTCP.h"
#include "tcp/CSocketControl.h"

namespace orvix::apptest {

// Two probe rows of the windows' tests that take a client's commands: codes 1 and 2.
inline const std::vector<QVariantList> TwoProbes{{1, 1, "BALL 6", 0.0, 0.0, 80.0, 3.0, 0.0, 0.0, 0.0, "T"},
                                                 {2, 2, "BALL 4", 0.0, 0.0, 60.0, 2.0, 0.0, 0.0, 0.0, "R"}};

class TcpClient {
public:
    explicit TcpClient(int port) { socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port)); }
    bool connected() const { return socket.state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray& text)
    {
        socket.write(text);
        socket.flush();
    }
    // The next record: everything up to and including the first ":Z".
    QByteArray record()
    {
        (void)QTest::qWaitFor(
            [this] {
                buffer += socket.readAll();
                return buffer.contains(":Z");
            },
            5000);
        const qsizetype end = buffer.indexOf(":Z");
        if (end < 0)
            return QByteArray();
        const QByteArray text = buffer.left(end + 2);
        buffer.remove(0, end + 2);
        return text;
    }
    // True when nothing more arrives for a while.
    bool silent()
    {
        QTest::qWait(100);
        buffer += socket.readAll();
        return buffer.isEmpty();
    }

    QTcpSocket socket;
    QByteArray buffer;
};

// A client of `server` on TcpLocalPort, once the server has taken it; null when it does not
// connect.
inline std::unique_ptr<TcpClient> connectClient(const CServerTCP& server)
{
    auto client = std::make_unique<TcpClient>(TcpLocalPort);
    if (!QTest::qWaitFor([&] { return client->connected() && server.Socket().State() == CSocketControl::sckConnected; },
                         5000))
        return nullptr;
    return client;
}

// Every message box runs a nested event loop, as a modal box does: `whileOpen` runs inside that
// loop (it may let events run, e.g. with QTest::qWait), and the box is answered 100 ms after it
// returns, the loop handling events meanwhile. Boxes are numbered from 1 in the order they open.
class HeldMessageBoxes {
public:
    explicit HeldMessageBoxes(std::function<void(int box)> whileOpen = {}) : whileOpen_(std::move(whileOpen))
    {
        setMsgBoxHook([this](const QString& text, QMessageBox::Icon, const QString&) {
            texts << text;
            const int box = int(texts.size());
            mostOpen = std::max(mostOpen, ++open);
            QEventLoop loop;
            QTimer::singleShot(0, &loop, [this, box, &loop] {
                if (whileOpen_)
                    whileOpen_(box);
                QTimer::singleShot(100, &loop, &QEventLoop::quit);
            });
            loop.exec();
            --open;
        });
    }
    ~HeldMessageBoxes() { setMsgBoxHook({}); }
    HeldMessageBoxes(const HeldMessageBoxes&) = delete;
    HeldMessageBoxes& operator=(const HeldMessageBoxes&) = delete;

    QStringList texts;  // the boxes shown, in order
    int open = 0;       // boxes open now
    int mostOpen = 0;   // the most boxes open at once

private:
    std::function<void(int box)> whileOpen_;
};

}  // namespace orvix::apptest
