// A repair unit that asks for stabilisation, and the repair job run on it with
// what it signalled; the run may stop the job part-way through the
// stabilisation step.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "file_repair/file_repair.h"
#include "model/meta_data_helper.h"
#include "model/single_file_video_repair_unit.h"
#include "util/testing/test_env.h"

namespace repair::testing {

// The unit of the damaged file `name` in `dir`, repaired from `reference`
// (its metadata read from there), with stabilisation asked for.
inline std::shared_ptr<SingleFileVideoRepairUnit> StabUnit(const QString& dir, const QString& name,
                                                           const QString& reference) {
  auto info = std::make_shared<RepairFileInfo>();
  info->SetDir(dir);
  info->SetFileName(name);
  info->SetReferFile(reference);
  info->SetRepairReferMeta(MetaDataHelper::CreateMetaData(reference));
  auto unit = std::make_shared<SingleFileVideoRepairUnit>(info);
  unit->SetEnableStab(true);
  return unit;
}

// The job's signals, in the order it gave them.
struct StabJobOutcome {
  std::vector<double> stab;
  std::vector<int> process;
  std::vector<RepairError> errors;
  std::vector<bool> finished;
};

// Runs the job to its end; stops it from inside the first report of the
// stabilisation step of stop_at or more.
inline StabJobOutcome RunStabJob(const std::shared_ptr<BaseRepairUnit>& unit, double stop_at = 2.0) {
  StabJobOutcome out;
  auto job = std::make_unique<FileRepair>();
  FileRepair* const repair = job.get();
  QObject receiver;
  QObject::connect(repair, &FileRepair::stabProgressChanged, &receiver, [&](double p) { out.stab.push_back(p); });
  QObject::connect(repair, &FileRepair::repairProcess, &receiver, [&](int p) { out.process.push_back(p); });
  QObject::connect(repair, &FileRepair::repairError, &receiver, [&](RepairError e) { out.errors.push_back(e); });
  QObject::connect(repair, &FileRepair::repairFinished, &receiver, [&](bool r) { out.finished.push_back(r); });
  // On the poller's thread, inside its report: the poller suspends the driver
  // at its next read, however late a loaded test thread would see the report.
  QObject::connect(
      repair, &FileRepair::stabProgressChanged, repair,
      [repair, stop_at, stopped = false](double p) mutable {
        if (stopped || p < stop_at) return;
        stopped = true;
        repair->StopRepair();
      },
      Qt::DirectConnection);
  job->Repair(unit, 1);
  EXPECT_TRUE(WaitFor([&] { return !out.finished.empty(); }, 300000));
  job.reset();
  QCoreApplication::processEvents();
  return out;
}

}  // namespace repair::testing
