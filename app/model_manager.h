// The application context: makes and owns the model, the view models and the
// other objects QML talks to, wires the services that need start-up values and
// publishes the objects to QML.
#pragma once

#include <QString>
#include <memory>

class QQmlContext;

namespace repair {

class AboutRepair;
class CacheManager;
class FootageViewModel;
class QmlHelper;
class RepairUnitList;
class Report;
class SettingViewModel;
class SparkleHelper;

class ModelManager {
 public:
  static ModelManager& Instance();

  // Called once by start-up, before the QML is loaded.
  void Init(QQmlContext* root_context, const QString& tmp_dir, const QString& data_dir, const QString& log_file);
  // No save runs and no repair runs.
  bool CanShutdown() const;
  // Stops every import, repair and save and waits for them (before the application object goes).
  void Shutdown();
  // Releases the objects it made, in the reverse order of the members; called
  // after the window is gone and before the application object, since some of
  // them hold Qt objects that need it.
  void Release();

  std::shared_ptr<RepairUnitList> GetUnitList() const { return unit_list_; }
  std::shared_ptr<FootageViewModel> GetFootageViewModel() const { return footage_; }
  std::shared_ptr<AboutRepair> GetAboutModel() const { return about_; }
  std::shared_ptr<SettingViewModel> GetSettingViewModel() const { return setting_; }
  std::shared_ptr<SparkleHelper> GetSparkleHelper() const { return sparkle_; }
  std::shared_ptr<QmlHelper> GetQmlHelper() const { return qml_helper_; }
  std::shared_ptr<CacheManager> GetCacheManager() const { return cache_manager_; }

 private:
  ModelManager() = default;
  void RegisterQmlTypes();

  QQmlContext* root_context_ = nullptr;
  QString tmp_dir_;
  QString data_dir_;
  QString log_file_;
  std::shared_ptr<Report> report_;
  std::shared_ptr<RepairUnitList> unit_list_;
  std::shared_ptr<FootageViewModel> footage_;
  std::shared_ptr<SettingViewModel> setting_;
  std::shared_ptr<AboutRepair> about_;
  std::shared_ptr<SparkleHelper> sparkle_;
  std::shared_ptr<QmlHelper> qml_helper_;
  std::shared_ptr<CacheManager> cache_manager_;
};

// Registers the translation manager as the QML singleton "TS" of "Corva.ts" 1.0.
void RegisterTranslationSingleton();

}  // namespace repair
