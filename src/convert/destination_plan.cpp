#include "convert/destination_plan.h"

#include "convert/temp_name.h"
#include "io/error_numbers.h"
#include "io/fatal_report.h"

namespace qn {

DestinationPlan PlanDestination(const ScreenJob& job, const FileIdentity& source) {
  DestinationPlan plan;
  plan.SameName = job.SourceName == job.DestName || IdentityOfName(job.DestName) == source;
  if (!plan.SameName) {
    plan.WriteName = job.DestName;
    return plan;
  }
  plan.SavedName = job.DestName;
  plan.WriteName = TempNameFor(job.DestName);
  if (plan.WriteName == job.DestName || IdentityOfName(plan.WriteName) == source) {
    FatalReport(AccessDenied, FailurePlace::TempNameIsSource);
  }
  return plan;
}

} // namespace qn
