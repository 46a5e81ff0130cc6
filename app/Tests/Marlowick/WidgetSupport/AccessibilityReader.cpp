#include "WidgetSupport/AccessibilityReader.hpp"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <deque>
#include <set>
#include <utility>
#include <vector>

namespace marlowick::testing {
namespace {

const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
// Every new node read per round, and every node seen before read again per round.
constexpr std::size_t newPerRound = 600;
constexpr std::size_t againPerRound = 600;
// A call waits this long for the main thread to run its event loop.
constexpr int callTimeoutMs = 20'000;

using Node = std::pair<QString, QString>;  // bus name, object path

std::atomic<int> invalidWarnings{0};
QtMessageHandler previousHandler = nullptr;

void countInvalid(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QStringLiteral("Accessible invalid"))) ++invalidWarnings;
    if (previousHandler != nullptr) previousHandler(type, context, message);
}

// The children of a GetChildren answer: a(so).
std::vector<Node> children(const QDBusMessage& reply) {
    std::vector<Node> found;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return found;
    const auto argument = reply.arguments().front().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString service;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> service >> path;
        argument.endStructure();
        found.emplace_back(service, path.path());
    }
    argument.endArray();
    return found;
}

// Answers the main thread's events until `done` says so, asleep while none come: a tick wakes
// the wait to ask again (the reader's count changes on its own thread, not by an event), and
// the reader's thread and the bridge have the processor meanwhile rather than a spinning loop.
template <typename Done>
void answerEventsUntil(Done done) {
    QTimer tick;
    tick.start(5);
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace

std::unique_ptr<AccessibilityReader> AccessibilityReader::start(QString& whyNot) {
    // Qt's bridge switches itself on once it has found the bus, a moment after the start.
    const QDeadlineTimer bridgeDeadline(qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") ? 10'000 : 0);
    answerEventsUntil([&] { return QAccessible::isActive() || bridgeDeadline.hasExpired(); });
    if (!QAccessible::isActive()) {
        whyNot = QStringLiteral("accessibility is not on (offscreen, or not under on-xvfb.sh --accessibility)");
        return nullptr;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage answer = QDBusConnection::sessionBus().call(ask, QDBus::Block, 5000);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) {
        whyNot = QStringLiteral("no accessibility bus: ") + answer.errorMessage();
        return nullptr;
    }
    if (previousHandler == nullptr) previousHandler = qInstallMessageHandler(countInvalid);
    std::unique_ptr<AccessibilityReader> reader(new AccessibilityReader(answer.arguments().front().toString()));
    reader->thread = std::thread([raw = reader.get()] { raw->run(); });
    return reader;
}

AccessibilityReader::AccessibilityReader(QString address) : busAddress(std::move(address)) {}

AccessibilityReader::~AccessibilityReader() {
    stopping = true;
    // A call of the reader may wait for the main thread: it is answered before the join.
    answerEventsUntil([this] { return finished.load(); });
    thread.join();
}

int AccessibilityReader::invalidInterfaceWarnings() { return invalidWarnings.load(); }

bool AccessibilityReader::readWhileRunning(int rounds, std::chrono::milliseconds limit) {
    const int target = roundCount.load() + rounds;
    const QDeadlineTimer deadline(limit.count());
    answerEventsUntil([&] { return roundCount.load() >= target || finished.load() || deadline.hasExpired(); });
    return roundCount.load() >= target;
}

void AccessibilityReader::run() {
    const QString connectionName = QStringLiteral("marlowick-test-reader");
    {
        QDBusConnection bus = QDBusConnection::connectToBus(busAddress, connectionName);
        const auto call = [&](const Node& node, const QString& interface, const QString& method,
                              const QList<QVariant>& arguments = {}) {
            QDBusMessage message = QDBusMessage::createMethodCall(node.first, node.second, interface, method);
            message.setArguments(arguments);
            const QDBusMessage reply = bus.call(message, QDBus::Block, callTimeoutMs);
            ++readCount;
            if (reply.type() != QDBusMessage::ReplyMessage) ++refusedCount;
            return reply;
        };
        // Every object event, as an orca-like reader asks for them: the bridge then sends them.
        const Node registry{registryService, QStringLiteral("/org/a11y/atspi/registry")};
        const QString registryInterface = QStringLiteral("org.a11y.atspi.Registry");
        if (call(registry, registryInterface, QStringLiteral("RegisterEvent"),
                 {QStringLiteral("object:"), QStringList(), QString()})
                .type() != QDBusMessage::ReplyMessage) {
            (void)call(registry, registryInterface, QStringLiteral("RegisterEvent"), {QStringLiteral("object:")});
        }

        std::set<Node> seen;
        std::deque<Node> again;
        const QString own = bus.baseService();
        while (!stopping) {
            // The applications: those the registry lists, and every other name's root.
            std::deque<Node> queue{{registryService, rootPath}};
            if (QDBusConnectionInterface* names = bus.interface()) {
                for (const QString& name : names->registeredServiceNames().value()) {
                    if (name.startsWith(QLatin1Char(':')) && name != own) queue.emplace_back(name, rootPath);
                }
            }
            std::set<Node> thisRound;
            std::size_t fresh = 0;
            while (!queue.empty() && fresh < newPerRound && !stopping) {
                const Node node = queue.front();
                queue.pop_front();
                if (!thisRound.insert(node).second) continue;
                ++fresh;
                (void)call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                           {accessibleInterface, QStringLiteral("Name")});
                (void)call(node, accessibleInterface, QStringLiteral("GetRole"));
                (void)call(node, accessibleInterface, QStringLiteral("GetState"));
                (void)call(node, accessibleInterface, QStringLiteral("GetIndexInParent"));
                for (Node& child : children(call(node, accessibleInterface, QStringLiteral("GetChildren")))) {
                    queue.push_back(std::move(child));
                }
                if (seen.insert(node).second) again.push_back(node);
            }
            // What a reader's cache holds: paths read once, read again later.
            for (std::size_t read = 0; read < againPerRound && !again.empty() && !stopping; ++read) {
                const Node node = again.front();
                again.pop_front();
                again.push_back(node);
                if (thisRound.count(node) != 0) continue;
                (void)call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                           {accessibleInterface, QStringLiteral("Name")});
                (void)call(node, accessibleInterface, QStringLiteral("GetIndexInParent"));
                (void)call(node, accessibleInterface, QStringLiteral("GetChildren"));
            }
            ++roundCount;
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    finished = true;
}

}  // namespace marlowick::testing
