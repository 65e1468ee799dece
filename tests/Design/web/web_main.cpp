#include "tests/support/QuickTestMain.h"

#include <QDesktopServices>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <httplib.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

Q_IMPORT_QML_PLUGIN(DesignPlugin)

// Stands in for the browser: records what the app asked to open.
class OpenedLinks : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList urls MEMBER urls NOTIFY changed)

public:
    QStringList urls;

public slots:
    void open(const QUrl& url) {
        urls << url.toString();
        emit changed();
    }

signals:
    void changed();
};

// A payment service's receipt over plain HTTP on loopback (the web engine trusts none of the tests'
// certificates). Page n moves itself on to page n + 1 from a timer until page 5; a click on its link
// opens the payment page and, 50 ms later, its script moves on to page 9.
class ReceiptPages : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString address READ address CONSTANT)

public:
    ReceiptPages() {
        server_.Get("/receipt", [this](const httplib::Request& request, httplib::Response& response) {
            const std::string n = std::to_string(std::atoi(request.get_param_value("n").c_str()));
            {
                const std::lock_guard lock(mutex_);
                served_.push_back(QString::fromStdString(n));
            }
            const std::string page =
                "<!doctype html><html><head><meta charset=\"utf-8\"><title>receipt " + n +
                "</title></head><body style=\"margin:0\">\n"
                "<a id=\"pay\" href=\"https://example.com/pay\" style=\"display:block;height:60px\">결제 "
                "내역</a>"
                "<script>\nconst n = " +
                n +
                ";\n"
                "if (n < 5) setTimeout(() => { location.href = '/receipt?n=' + (n + 1) }, 100);\n"
                "document.getElementById('pay').addEventListener('click',\n"
                "    () => setTimeout(() => { location.href = '/receipt?n=9' }, 50));\n"
                "</script></body></html>";
            response.set_content(page, "text/html; charset=utf-8");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~ReceiptPages() override {
        server_.stop();
        thread_.join();
    }

    QString address() const { return QStringLiteral("http://127.0.0.1:%1/receipt?n=1").arg(port_); }
    // The pages asked for, by number, in order.
    Q_INVOKABLE QStringList served() {
        const std::lock_guard lock(mutex_);
        return served_;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    QStringList served_;
};

vorka::test::QuickTestProgram vorka::test::quickTestProgram() {
    auto links = std::make_shared<OpenedLinks>();
    auto receipts = std::make_shared<ReceiptPages>();
    QuickTestProgram program;
    program.name = "design_web";
    program.sourceDir = QUICK_TEST_SOURCE_DIR;
    program.fonts = {Design::FontType::suitMedium, Design::FontType::suitBold};
    program.webViews = true;
    program.started = [links] {
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), links.get(), "open");
    };
    program.registerTypes = [links, receipts] {
        qmlRegisterSingletonInstance("WebTest", 1, 0, "OpenedLinks", links.get());
        qmlRegisterSingletonInstance("WebTest", 1, 0, "Receipts", receipts.get());
    };
    program.finished = [] {
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    };
    return program;
}

#include "web_main.moc"
