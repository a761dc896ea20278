#include "application.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMessageBox>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QUrl>
#include <clocale>
#include <cstring>
#include <memory>

#include "app_constants.h"
#include "av_toolbox/hwaccel_util.h"
#include "Core/private/qt/glPlatform.h"
#include "thumbail/thumbail_server.h"
#include "footage_view_model.h"
#include "thumbnail_cover_service.h"
#include "config_language/translation_file_manager.h"
#include "crash_manager/crash_manager.h"
#include "file_exporter/file_exporter.h"
#include "data_report/data_reporter.h"
#include "frame_less_view.h"
#include "hot_reloader.h"
#include "hwaccel_probe/probe_master.h"
#include "hwaccel_probe/probe_worker.h"
#include "llog/llog.h"
#include "log_file.h"
#include "model/global_settings.h"
#include "model/repair_file_info.h"
#include "model_manager.h"
#include "res/resource_bundle.h"
#include "setting_view_model.h"
#include "single_application/qt_single_application.h"
#include "sparkle/sparkle_helper.h"
#include "util/path_util.h"
#include "util/useful_tool.h"
#include "vulkan_layer/vulkan_feature.h"

#ifndef SALVORA_RES_DIR
#define SALVORA_RES_DIR ""
#endif

namespace repair {
namespace {

constexpr Qt::WindowFlags kWindowFlags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint;

// A QML root URL as a path that QIcon reads.
QString IconPath(const QString& url_text) {
  const QUrl url(url_text);
  return url.scheme() == QLatin1String("qrc") ? ":" + url.path() : url.toLocalFile();
}

void SetApplicationIdentity() {
  QCoreApplication::setOrganizationName(kOrganizationName);
  QCoreApplication::setOrganizationDomain(kOrganizationDomain);
  QCoreApplication::setApplicationName(kApplicationName);
  QCoreApplication::setApplicationVersion(kApplicationVersion);
  QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
  QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
  QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, true);
  QCoreApplication::setAttribute(Qt::AA_DisableWindowContextHelpButton, true);
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL, true);
}

// The probe's results are logged under the tag "SystemProbe".
#define PROBE_LOG llog::LogMessage(LLOG_FILE, "SystemProbe", __LINE__, llog::kSeverityINFO).stream()

void DumpProbeResult(const cvn::ProbeResult& r) {
  PROBE_LOG << "Dump probe result:";
  PROBE_LOG << "hasOpenGL: " << r.hasOpenGL;
  PROBE_LOG << "zeroCopyRender: " << r.zeroCopyRender;
  PROBE_LOG << "vulkanAccelSupport: " << r.vulkanAccelSupport;
  PROBE_LOG << "disableHwaccelDecoder: " << r.disableHwaccelDecoder;
  PROBE_LOG << "disableHwaccelDecoderH265: " << r.disableHwaccelDecoderH265;
  PROBE_LOG << "disableHwaccelEncoder: " << r.disableHwaccelEncoder;
  PROBE_LOG << "disableHwaccelEncoderH265: " << r.disableHwaccelEncoderH265;
  PROBE_LOG << "decoderHwaccel: " << cvn::HWVideoAccelTypeToString(r.decoderHwaccel);
  PROBE_LOG << "decoderHwaccelH265: " << cvn::HWVideoAccelTypeToString(r.decoderHwaccelH265);
  PROBE_LOG << "encoderHwaccel: " << cvn::HWVideoAccelTypeToString(r.encoderHwaccel);
  PROBE_LOG << "encoderHwaccelH265: " << cvn::HWVideoAccelTypeToString(r.encoderHwaccelH265);
  if (r.amfVersion != 0) PROBE_LOG << cvn::AmfCapsToString(cvn::AmfCaps{r.amfVersion, r.amfCodecCaps});
}

#undef PROBE_LOG

// The hardware probe in a child process of this program. False when the
// program must not start: no OpenGL 3.3 (the user has been told).
bool RunHardwareProbe(int argc, char** argv, const StartupHooks& hooks) {
  // Without a probe result the program goes on with the default outcome.
  cvn::ProbeResult result;
  bool probed = false;
  {
    cvn::ProbeMaster master(QDir::tempPath().toUtf8().toStdString());
    LLOG(INFO) << "start probe master";
    if (cvn::ErrorPtr error = master.Start()) {
      LLOG(ERROR) << "probe master start failed. " << *error;
    } else {
      master.WaitFinish();
      if (!master.GetProbeResult(&result)) {
        LLOG(ERROR) << "probe fail.";
        result = cvn::ProbeResult();
      } else {
        DumpProbeResult(result);
        probed = true;
      }
    }
  }
  // The compute back-ends always hear the outcome: left untold, they would
  // try Vulkan inside this process, the very check the probe keeps out of it.
  if (result.vulkanAccelSupport) {
    ulv::vulkan_feature::SetVulkanSupported();
  } else {
    ulv::vulkan_feature::SetVulkanUnsupported();
  }
  if (probed) FileExporter::SetHardwareInfo(FileExporter::HardwareInfoFromProbe(result));
  if (result.hasOpenGL) return true;
  QApplication app(argc, argv);
  if (hooks.on_opengl_message) hooks.on_opengl_message();
  QMessageBox::critical(nullptr, kApplicationName, QObject::tr("This program requires OpenGL version 3.3 with !"),
                        QMessageBox::Ok);
  return false;
}

}  // namespace

int RunApplication(int argc, char** argv, const StartupHooks& hooks) {
  if (argc > 1 && std::strcmp(argv[1], "HwaccelProbe") == 0) return cvn::StartProbeWorker(argc, argv);
  if (!RunHardwareProbe(argc, argv, hooks)) return 0;

  RegisterResourceBundle();
  Kestrel::PlatformSetup();
  SetApplicationIdentity();
  loft::QtSingleApplication app(kSingleInstanceId, argc, argv);
  // The application object hands the user's locale to the C library. Numbers
  // in camera metadata, lens offsets, tables, options and usage reports are
  // read and written with a decimal point, whatever the user's language.
  std::setlocale(LC_NUMERIC, "C");
  Kestrel::PlatformSetupStage1(&app);

  qInstallMessageHandler(QtMessageToLog);
  const QString log_file = OpenDailyLogFile();
  LLOG(INFO) << kApplicationName << "-" << kApplicationVersion << "(" << kBuildCommit << ") Started";

  if (!app.guardError().isEmpty()) {
    // Unguarded, a second instance would share the working folder and remove
    // the first one's files when it ends.
    LLOG(ERROR) << "start refused, no single-instance guard: " << app.guardError().toUtf8().constData();
    QMessageBox::critical(nullptr, kApplicationName,
                          QObject::tr("The program cannot start: it cannot make sure that it runs only once, "
                                      "because %1.")
                              .arg(app.guardError()));
    return 1;
  }
  if (app.otherInstanceRunning()) {
    const bool restart = argc == 2 && QString::fromLocal8Bit(argv[1]) == QLatin1String(kRestartArgument);
    if (!restart) {
      LLOG(ERROR) << "app is running";
      return 0;
    }
  }
  UsefulTool::DumpDiskInfo();

  GlobalSettings* settings = GlobalSettings::Instance();
  const bool hot_reload = settings->GetDebugMode() && settings->GetHotReload();
  if (hot_reload) SetQmlRootPrefix(QUrl::fromLocalFile(QStringLiteral(SALVORA_RES_DIR)).toString() + "/");
  app.setWindowIcon(QIcon(IconPath(QmlRootPrefix() + "img/app.ico")));

  RegisterModelMetaTypes();
  TranslationFileManager::Instance()->LoadLanguageFile();
  RegisterTranslationSingleton();

  auto window = std::make_unique<FrameLessView>();
  FrameLessView& view = *window;
  const QString tmp_dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/tmp";
  ModelManager& context = ModelManager::Instance();
  context.Init(view.rootContext(), tmp_dir, PathUtil::GetProgramDataDir(), log_file);
  ThumbnailCoverService covers;
  context.GetFootageViewModel()->SetCoverService(&covers);
  const bool collecting_at_start = settings->GetEnableCollectUserData();
  if (collecting_at_start) DataReporter::Instance()->ReportTrackEvent(nullptr, TrackEventName::ToolOpen);
  view.rootContext()->setContextProperty("FrameLessView", &view);

  QObject::connect(view.engine(), &QQmlEngine::quit, &app, &QCoreApplication::quit);
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &view, [&view]() { view.setSource(QUrl()); });
  QObject::connect(settings, &GlobalSettings::letMainWindowOnTop, &view,
                   [&view]() { view.setFlags(kWindowFlags | Qt::WindowStaysOnTopHint); });
  QObject::connect(settings, &GlobalSettings::cancelMainWindowOnTop, &view, [&view]() { view.setFlags(kWindowFlags); });

  const QUrl main_url(QmlRootPrefix() + "qml/MainWindow.qml");
  const auto sparkle = context.GetSparkleHelper();
  std::unique_ptr<HotReloader> reloader;
  if (hot_reload) {
    reloader = std::make_unique<HotReloader>(&view, [sparkle]() { sparkle->CheckUpdate(true); });
    view.rootContext()->setContextProperty("HotReloader", reloader.get());
    reloader->SetTargetUrl(main_url);
    emit reloader->reload();
  } else {
    qRegisterMetaType<QQuickView::Status>("QQuickView::Status");
    QObject::connect(
        &view, &QQuickView::statusChanged, &view,
        [sparkle](QQuickView::Status status) {
          if (status == QQuickView::Ready) sparkle->CheckUpdate(true);
        },
        Qt::QueuedConnection);
    view.setSource(main_url);
  }

  view.resize(1100, 700);
  view.setMinimumSize(QSize(1100, 700));
  view.moveToScreenCenter();
  view.show();
  if (settings->GetEnableCollectUserData()) {
    CrashManager::InstallCrashManager(QString(kApplicationName) + " " + kApplicationVersion, kBuildNumber,
                                      settings->GetHostId(), settings->GetLanguage(), settings->GetTestDumpTmp());
  }
  AsyncThumbnailService::Instance()->start(QThread::InheritPriority);

  QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [settings]() {
    if (settings->GetEnableCollectUserData()) DataReporter::Instance()->ReportTrackEvent(nullptr, TrackEventName::ToolClose);
  }, Qt::DirectConnection);

  if (hooks.on_window_shown) hooks.on_window_shown(view);
  const int result = app.exec();
  AsyncThumbnailService::Instance()->Stop();

  // Repairs and saves still running are cancelled and joined before anything goes.
  context.Shutdown();
  // The event sender's thread exists only once something was reported.
  if (collecting_at_start || settings->GetEnableCollectUserData()) DataReporter::Instance()->Stop();
  settings->SetCurrentVersion(kApplicationVersion);
  settings->SetEnableThumbnail(context.GetSettingViewModel()->GetEnableThumbnail());
  settings->Sync();
  // The temporary folder goes before a restarted instance exists, so that it
  // never removes what the new instance has begun to use.
  PathUtil::RemoveDirectory(tmp_dir);
  if (result == kRestartExitCode) {
    LLOG(WARNING) << "restarting app....";
    const bool started = QProcess::startDetached(QCoreApplication::applicationFilePath(), {kRestartArgument});
    LLOG(INFO) << "Restart return value: " << (started ? 1 : 0);
  }
  reloader.reset();
  window.reset();
  context.Release();
  return result;
}

}  // namespace repair
