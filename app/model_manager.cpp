/*
 * Builds the application's long-lived objects in order of dependency, connects them and exposes
 * them to QML. Init sets the static paths first, then creates the services, the footage model and
 * the view models that need them, and finally publishes them on the root context. CanShutdown and
 * Shutdown pass questions and requests on to the footage model, and Release drops the objects
 * again. Init has to run before the interface loads, because the QML looks up these names and
 * types.
 */
#include "model_manager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QQmlContext>
#include <QQmlEngine>
#include <QResource>
#include <QStandardPaths>
#include <QUrl>

#include "about_repair.h"
#include "app_constants.h"
#include "cache_manager.h"
#include "config_language/translation_file_manager.h"
#include "data_report/data_reporter.h"
#include "data_report/report.h"
#include "file_repair/decrypt_manager.h"
#include "file_repair/file_repair.h"
#include "footage_view_model.h"
#include "fov_table/fov_json_info.h"
#include "model/base_repair_unit.h"
#include "model/global_settings.h"
#include "model/repair_error.h"
#include "model/repair_unit_list.h"
#include "qml_helper.h"
#include "setting_view_model.h"
#include "sparkle/sparkle_helper.h"
#include "util/path_util.h"

namespace repair {
namespace {

// QML's "TS" is a copy of the loaded manager, kept by the program: the engine
// never deletes it.
QObject* TsSingletonProvider(QQmlEngine*, QJSEngine*) {
  TranslationFileManager* manager = TranslationFileManager::CreateQmlInstance();
  QQmlEngine::setObjectOwnership(manager, QQmlEngine::CppOwnership);
  return manager;
}

// An empty array means the key resource is not in the program; the updater settings are then built
// with that empty value.
QByteArray UpdatePublicKey() {
  const QResource resource(QStringLiteral(":/win_dsa_pub.pem"));
  if (!resource.isValid()) return QByteArray();
  return resource.uncompressedData();
}

}  // namespace

// Must run before any QML that imports this module is loaded.
void RegisterTranslationSingleton() {
  qmlRegisterSingletonType<TranslationFileManager>("Corva.ts", 1, 0, "TS", TsSingletonProvider);
}

ModelManager& ModelManager::Instance() {
  static ModelManager instance;
  return instance;
}

// The order of the steps matters: each object is created after those passed to its constructor,
// and static folders are set before the objects that follow.
void ModelManager::Init(QQmlContext* root_context, const QString& tmp_dir, const QString& data_dir,
                        const QString& log_file) {
  root_context_ = root_context;
  tmp_dir_ = tmp_dir;
  data_dir_ = data_dir;
  log_file_ = log_file;
  GlobalSettings* settings = GlobalSettings::Instance();

  DataReporter::SetDatabasePath(PathUtil::GetEventDir() + "/cache.db");
  report_ = std::make_shared<Report>();

  FileRepair::SetTmpDir(tmp_dir_);
  // These overrides apply only in debug mode, and an empty folder setting leaves the default in
  // place.
  if (settings->GetDebugMode()) {
    if (!settings->GetExtraTmpSaveDir().isEmpty()) FileRepair::SetExtraTmpSaveDir(settings->GetExtraTmpSaveDir());
    if (!settings->GetCustomRepairDir().isEmpty()) FileRepair::SetCustomRepairDir(settings->GetCustomRepairDir());
    FileRepair::SetForceSkipStab(settings->GetForceSkipStab());
  }
  {
    const QString key = settings->GetAssetDecryptionKey();
    auto slam_config = std::make_shared<DecryptManager>(data_dir_ + "/019e11ca", key);
    auto vocabulary = std::make_shared<DecryptManager>(data_dir_ + "/9496ed45", key);
    // The vocabulary goes first and the slam configuration second, the reverse of the order in
    // which they are created above.
    DecryptManager::SetInstances(vocabulary, slam_config);
  }
  FovJsonInfo::LoadTables(data_dir_ + "/fov_distance_table1.json", data_dir_ + "/fov_distance_table2.json");
  qml_helper_ = std::make_shared<QmlHelper>();
  sparkle_ = std::make_shared<SparkleHelper>(
      SparkleHelper::MakeSetting(settings, QCoreApplication::applicationVersion(), UpdatePublicKey()), settings);
  sparkle_->Setup();
  // The first callback answers whether the program may close now, the second asks it to close.
  // Both look up the members when they are called, so the footage model may be created later.
  sparkle_->SetShutdownCallbacks([this]() { return CanShutdown(); },
                                 [this]() { qml_helper_->tryCloseApp(); });
  cache_manager_ = std::make_shared<CacheManager>();
  // The temporary folder holds the repairs' files and the covers; it is made
  // by the first repair and counted from then on.
  cache_manager_->AddWatchPaths(
      {QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/log", tmp_dir_});
  // The log file in use is kept out of clearing, although its folder is watched.
  cache_manager_->SetKeepFiles({QFileInfo(log_file_).absoluteFilePath()});

  unit_list_ = std::make_shared<RepairUnitList>();

  FootageViewModel::SetTmpDir(tmp_dir_);
  footage_ = std::make_shared<FootageViewModel>(unit_list_, report_, settings);
  // The helper was created before the footage model, so the link is made here instead of in its
  // constructor.
  qml_helper_->SetFootageViewModel(footage_);
  // Repaired results of the listed footage, their covers and the files of
  // running repairs are never cleared away.
  cache_manager_->SetFilesInUse([footage = std::weak_ptr<FootageViewModel>(footage_)]() {
    // The weak pointer keeps this callback from holding the model alive; once the model is gone,
    // no files are reported as in use.
    const auto model = footage.lock();
    return model ? model->FilesInUse() : QStringList();
  });
  // The fields are filled by position, so this order must match the declaration of AboutInfo.
  const AboutInfo about_info{QStringLiteral("Commit: ") + kBuildCommit,
                             kApplicationVersion,
                             kCopyright,
                             kApplicationName,
                             QCoreApplication::applicationDirPath(),
                             kBuildTime,
                             kBuildNumber};
  about_ = std::make_shared<AboutRepair>(about_info, sparkle_);
  about_->setLogDir(QFileInfo(log_file_).absolutePath());
  setting_ = std::make_shared<SettingViewModel>(settings, cache_manager_);

  // The context stores plain pointers and does not own the objects. This manager's shared pointers
  // must keep them alive for as long as QML uses them.
  root_context_->setContextProperty("FootageViewModel", footage_.get());
  root_context_->setContextProperty("AppSetting", setting_.get());
  root_context_->setContextProperty("AboutModel", about_.get());
  root_context_->setContextProperty("Report", report_.get());
  root_context_->setContextProperty("QmlHelper", qml_helper_.get());

  RegisterQmlTypes();
}

void ModelManager::RegisterQmlTypes() {
  const QUrl common_ui(QmlRootPrefix() + "qml/control/CommonUI.qml");
  const QUrl common_icon(QmlRootPrefix() + "qml/control/CommonIcon.qml");
  qmlRegisterSingletonType(common_ui, "CommonUI", 1, 0, "CommonUI");
  qmlRegisterSingletonType(common_icon, "CommonIcon", 1, 0, "CommonIcon");
  qRegisterMetaType<SaveError>("SaveError");
  qRegisterMetaType<RepairError>("RepairError");
  qRegisterMetaType<ImageAcceleration>("ImageAcceleration");
  // Registered under this name so that the shared pointer can travel through queued signals.
  qRegisterMetaType<std::shared_ptr<RepairFileInfo>>("std::shared_ptr<RepairFileInfo>");
  // QML can read the enum values of this type but cannot create a unit; trying to gives the
  // message in the last argument.
  qmlRegisterUncreatableType<BaseRepairUnit>("BaseRepairUnit", 1, 0, "BaseRepairUnit", "Not BaseRepairUnit");
  // The three registrations share the meta-object of the namespace and differ only in the module
  // and type name under which QML reaches its enums.
  qmlRegisterUncreatableMetaObject(repair::staticMetaObject, "SaveError", 1, 0, "SaveError", "Not SaveError");
  qmlRegisterUncreatableMetaObject(repair::staticMetaObject, "RepairError", 1, 0, "RepairError", "Not RepairError");
  qmlRegisterUncreatableMetaObject(repair::staticMetaObject, "ImageAcceleration", 1, 0, "ImageAcceleration",
                                   "Not ImageAcceleration");
}

// Closing is allowed when no save runs and no repair is in progress. Before Init and after Release
// there is no model, and the answer is yes.
bool ModelManager::CanShutdown() const {
  return !footage_ || (!footage_->isSaving() && footage_->GetRepairingNum() < 1);
}

void ModelManager::Shutdown() {
  if (footage_) footage_->Shutdown();
}

// Drops this manager's references, with the footage model going before the unit list and the
// report it was built with. QML must have stopped using the context properties by then, since they
// point to these objects.
void ModelManager::Release() {
  cache_manager_.reset();
  qml_helper_.reset();
  sparkle_.reset();
  about_.reset();
  setting_.reset();
  footage_.reset();
  unit_list_.reset();
  report_.reset();
}

}  // namespace repair
