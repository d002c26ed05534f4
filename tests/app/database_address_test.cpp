// The "数据库" setting as it is written to the settings file: a server
// address loses its password and nothing else.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "history/DatabaseAddress.h"
#include "app/HistoryWiring.h"
#include "app/QtText.h"
#include "store/ConfigStore.h"

using namespace lanshu;

class DatabaseAddressTest : public QObject {
  Q_OBJECT

 private slots:
  void addressesWithoutPasswordsStayAsTyped_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << QString();
    QTest::newRow("no password") << QStringLiteral("postgresql://lanshu@db.example:6543/hist?sslmode=require");
    QTest::newRow("no user") << QStringLiteral("postgresql://db.example/hist");
    QTest::newRow("socket") << QStringLiteral("postgresql://lanshu@/hist?host=/run/postgresql&port=5432");
    QTest::newRow("ipv6") << QStringLiteral("postgresql://[::1]:5432/hist");
    QTest::newRow("at in the database name") << QStringLiteral("postgresql://db.example:5432/a@b");
    QTest::newRow("file path") << QStringLiteral("/home/me/history:old@2.sqlite");
    QTest::newRow("windows path") << QStringLiteral("C:\\历史\\history.sqlite");
    QTest::newRow("other scheme") << QStringLiteral("mysql://user:secret@host/db");
  }
  void addressesWithoutPasswordsStayAsTyped() {
    QFETCH(QString, address);
    QCOMPARE(AddressWithoutPassword(address), address);
  }

  void passwordsAreTakenOut_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("kept");
    QTest::newRow("password") << QStringLiteral("postgresql://lanshu:secret@db.example:6543/hist?sslmode=require")
                              << QStringLiteral("postgresql://lanshu@db.example:6543/hist?sslmode=require");
    QTest::newRow("postgres scheme") << QStringLiteral("postgres://lanshu:secret@db.example/hist")
                                     << QStringLiteral("postgres://lanshu@db.example/hist");
    QTest::newRow("scheme in capitals") << QStringLiteral("PostgreSQL://lanshu:secret@db.example/hist")
                                        << QStringLiteral("PostgreSQL://lanshu@db.example/hist");
    QTest::newRow("encoded at") << QStringLiteral("postgresql://lanshu:se%40cret@db.example/hist")
                                << QStringLiteral("postgresql://lanshu@db.example/hist");
    QTest::newRow("encoded user") << QStringLiteral("postgresql://lan%3Ashu%40x:pw@db.example/hist")
                                  << QStringLiteral("postgresql://lan%3Ashu%40x@db.example/hist");
    QTest::newRow("bare at") << QStringLiteral("postgresql://lanshu:se@cr@et@db.example/hist")
                             << QStringLiteral("postgresql://lanshu@db.example/hist");
    QTest::newRow("colons") << QStringLiteral("postgresql://lanshu:se:cr:et@db.example:5432/hist")
                            << QStringLiteral("postgresql://lanshu@db.example:5432/hist");
    QTest::newRow("bare slash") << QStringLiteral("postgresql://lanshu:se/cr?et@db.example/hist")
                                << QStringLiteral("postgresql://lanshu@db.example/hist");
    QTest::newRow("socket") << QStringLiteral("postgresql://lanshu:secret@/hist?host=/run/postgresql")
                            << QStringLiteral("postgresql://lanshu@/hist?host=/run/postgresql");
    QTest::newRow("no database") << QStringLiteral("postgresql://lanshu:secret@db.example")
                                 << QStringLiteral("postgresql://lanshu@db.example");
    QTest::newRow("empty password") << QStringLiteral("postgresql://lanshu:@db.example/hist")
                                    << QStringLiteral("postgresql://lanshu@db.example/hist");
    QTest::newRow("no user") << QStringLiteral("postgresql://:secret@db.example/hist")
                             << QStringLiteral("postgresql://@db.example/hist");
    QTest::newRow("blanks before") << QStringLiteral("  postgresql://lanshu:secret@db.example/hist")
                                   << QStringLiteral("  postgresql://lanshu@db.example/hist");
  }
  void passwordsAreTakenOut() {
    QFETCH(QString, address);
    QFETCH(QString, kept);
    QCOMPARE(AddressWithoutPassword(address), kept);
  }

  // The GBK setting: bytes untouched without a password, a GBK user kept.
  void gbkSettings() {
    const std::string file = G("D:\\数据\\历史@1.sqlite");
    QVERIFY(DatabaseSettingToSave(file) == file);
    QVERIFY(DatabaseSettingToSave("") == "");
    QVERIFY(DatabaseSettingToSave(G("postgresql://张三:密码@db.example/历史")) == G("postgresql://张三@db.example/历史"));
  }

  // A password typed into the settings file is gone from it after the
  // settings are saved, as on every close; the address is otherwise kept.
  void theSettingsFileLosesThePassword() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(G("[历史记录]\r\n保存历史=真\r\n数据库=postgresql://lanshu:s%40cret@db.example:6543/hist?sslmode=require\r\n")));
    file.close();

    ConfigStore store;
    QVERIFY(store.Load(ToGbk(path)));
    const HistorySettings loaded = LoadHistorySettings(store);
    QVERIFY(loaded.database == "postgresql://lanshu:s%40cret@db.example:6543/hist?sslmode=require");
    SaveHistorySettings(store, loaded);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    QVERIFY2(!saved.contains("cret"), saved.constData());
    QVERIFY2(saved.contains("postgresql://lanshu@db.example:6543/hist?sslmode=require"), saved.constData());
  }
};

QTEST_APPLESS_MAIN(DatabaseAddressTest)
#include "database_address_test.moc"
