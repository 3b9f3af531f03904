#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

class QTcpServer;
class QTcpSocket;

namespace orvix {

// A socket that listens on a port of the loopback address, accepts one connection onto itself
// and reports what happens as events. Only the local machine can connect: the data port can
// switch on the mouse mode, which moves the desktop's pointer.
class CSocketControl : public QObject {
    Q_OBJECT
public:
    // States; any other value counts as not connected.
    static constexpr int16_t sckClosed = 0;
    static constexpr int16_t sckListening = 2;
    static constexpr int16_t sckConnected = 7;
    static constexpr int16_t sckClosing = 8;  // the peer has closed
    static constexpr int16_t sckError = 9;

    explicit CSocketControl(QObject* parent = nullptr);
    ~CSocketControl() override;

    int16_t State() const { return state_; }
    int32_t LocalPort() const { return localPort_; }
    void setLocalPort(int32_t port) { localPort_ = port; }

    // Listens on LocalPort of the loopback address. A port that cannot be listened on raises
    // RunTimeError 10048 (address in use), 10013 (no permission) or 40006, with the system's text.
    void Listen();
    // Takes the connection of a ConnectionRequest; stops listening.
    void Accept(int32_t requestID);
    // Closes whatever the socket does: listening, connection or both. Text already handed to
    // SendData still goes out. A connection request not yet accepted can still be accepted.
    void Close();
    // All text that has arrived and not been read yet.
    QString GetData();
    // Sends a text on the connection; nothing happens when there is none.
    void SendData(const QString& data);

signals:
    void ConnectionRequest(int32_t requestID);
    void DataArrival(qint64 bytesTotal);
    void PeerClosed();
    void Error(int number, const QString& description);

private:
    void takePendingConnections();
    void dropPendingRequests();
    void releaseConnection();

    QTcpServer* server_;
    QPointer<QTcpSocket> connection_;
    QHash<int32_t, QPointer<QTcpSocket>> requests_;
    int32_t nextRequestId_ = 1;
    int32_t localPort_ = 0;
    int16_t state_ = sckClosed;
};

}  // namespace orvix
