#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <deque>

class QTcpServer;
class QTcpSocket;

namespace orvix {

// A socket that listens on a port of the loopback address, accepts one connection onto itself
// and reports what happens as events. Only the local machine can connect: the data port can
// switch on the mouse mode, which moves the desktop's pointer.
//
// Each arrival of data that the connection delivers is read at once, whole, and reported by one
// DataArrival after the socket's own handling has returned, in the order of arrival. A handler may
// run a nested event loop (a modal box): no DataArrival is raised while another one's handler runs;
// what arrives meanwhile waits and is reported after it, also when the client has left by then
// (the peer's close or a socket error). A connection that Close or Accept drops takes the arrivals
// it left waiting with it: they are never reported. So the connection may be closed, and its
// socket released, from inside any handler.
//
// Neither direction grows without bound: while the arrivals that wait to be reported hold
// MaxWaitingInput bytes of memory (their bytes, back to back in one buffer, and a few bytes that
// note where each ends), no more are read (the client's sends wait in the socket's own buffer of
// at most ReadPiece bytes and in the system's); when the client leaves meanwhile, what its socket
// still holds is read then, past that bound. While more than MaxWaitingOutput bytes wait to go to
// a client that does not read, SendData queues nothing and counts the text as dropped.
class CSocketControl : public QObject {
    Q_OBJECT
public:
    // States; any other value counts as not connected.
    static constexpr int16_t sckClosed = 0;
    static constexpr int16_t sckListening = 2;
    static constexpr int16_t sckConnected = 7;
    static constexpr int16_t sckClosing = 8;  // the peer has closed
    static constexpr int16_t sckError = 9;

    static constexpr qint64 MaxWaitingInput = 1 << 20;
    static constexpr qint64 MaxWaitingOutput = 1 << 20;
    // The most the connection's socket keeps unread, and the most one read takes from it.
    static constexpr qint64 ReadPiece = 64 * 1024;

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
    // SendData still goes out; the arrivals of a connection still open that wait to be reported are
    // dropped with it. A connection request not yet accepted can still be accepted.
    void Close();
    // The text of the arrival that DataArrival reports now; empty outside a DataArrival.
    QString GetData();
    // Sends a text on the connection; false when there is none, or when it was dropped because
    // more than MaxWaitingOutput bytes still wait to go out.
    bool SendData(const QString& data);
    // Bytes handed to SendData that have not gone out to the system yet.
    qint64 BytesWaitingToGo() const;
    // Texts that SendData dropped because the client did not read, since the control was made.
    int64_t SendsDropped() const { return sendsDropped_; }
    // Bytes of memory that the arrivals waiting to be reported hold: their bytes and the note of
    // each one's length.
    qint64 BytesWaitingToBeReported() const;
    // Arrivals are numbered from 1 as they are read: the number of the one DataArrival reports now
    // (0 outside a DataArrival), and of the last one read. Arrivals dropped with their connection
    // keep their numbers: they are missing among those reported.
    uint64_t ArrivalNumber() const { return reportedNumber_; }
    uint64_t ArrivalsTaken() const { return arrivalsTaken_; }
    // While held, arrivals are read and wait, but none is reported; the release reports what
    // waits, in order, once the handler that released them has returned.
    void setHeld(bool held);

signals:
    void ConnectionRequest(int32_t requestID);
    void DataArrival(qint64 bytesTotal);
    void PeerClosed();
    void Error(int number, const QString& description);

private:
    void takePendingConnections();
    void dropPendingRequests();
    void releaseConnection();
    // Drops the connection and the arrivals it left waiting.
    void dropConnection();
    // The client left (the peer's close, a socket error): what its socket still holds is read, and
    // its waiting arrivals stay to be reported.
    void connectionEnded(int16_t state);
    void takeArrival() { readArrival(MaxWaitingInput); }
    // Reads what the connection holds as one arrival, unless the waiting arrivals already hold
    // `bound` bytes of memory.
    void readArrival(qint64 bound);
    void reportArrivalsLater();
    void reportArrivals();

    QTcpServer* server_;
    QPointer<QTcpSocket> connection_;
    QHash<int32_t, QPointer<QTcpSocket>> requests_;
    int32_t nextRequestId_ = 1;
    int32_t localPort_ = 0;
    int16_t state_ = sckClosed;
    // The arrivals that wait to be reported, oldest first: their bytes back to back in waiting_
    // from waitingStart_ on, and each one's length. A client that sends many small pieces while a
    // handler runs costs a few bytes per piece, not a buffer each.
    QByteArray waiting_;
    qsizetype waitingStart_ = 0;
    std::deque<uint32_t> waitingLengths_;
    // How many of the waiting arrivals, the last ones, the open connection has left.
    size_t connectionWaiting_ = 0;
    // The numbers of the waiting arrivals, oldest first, as runs of consecutive numbers: a new run
    // begins after arrivals that were dropped with their connection.
    struct NumberRun {
        uint64_t first;
        size_t count;
    };
    std::deque<NumberRun> waitingNumbers_;
    uint64_t arrivalsTaken_ = 0;
    QByteArray reported_;
    uint64_t reportedNumber_ = 0;
    bool reporting_ = false;
    bool reportPosted_ = false;
    bool held_ = false;
    int64_t sendsDropped_ = 0;
};

}  // namespace orvix
