/*
 * Compares the jobs' names pair by pair, as exact text and without a look at the disk, so two
 * spellings of one file do not match. The first pass finds a source that is another job's
 * destination; the second finds results written over unread. Both add to the one CheckFindings
 * that is returned.
 */
#include "run/job_order_findings.h"

#include "run/check_words.h"

namespace qn {

CheckFindings JobOrderFindings(const std::vector<ScreenJob>& jobs) {
  CheckFindings findings;
  for (std::size_t reader = 0; reader < jobs.size(); ++reader) {
    for (std::size_t writer = 0; writer < jobs.size(); ++writer) {
      // A job that reads and writes the same name is no pair with itself, and an empty source
      // matches nothing.
      if (reader == writer || jobs[reader].SourceName.empty() ||
          jobs[reader].SourceName != jobs[writer].DestName) {
        continue;
      }
      const int r = static_cast<int>(reader) + 1;
      const int w = static_cast<int>(writer) + 1;
      const std::string said = JobInWords(r) + "'s source " + Quoted(jobs[reader].SourceName) +
                               " is " + JobInWords(w) + "'s destination: ";
      if (w < r) {
        findings.Note(said + JobInWords(r) + " reads what " + JobInWords(w) +
                      " wrote; order matters");
      } else {
        findings.Warn(said + JobInWords(r) + " reads it before " + JobInWords(w) +
                      " writes it; order matters");
      }
    }
  }
  // A result that no job reads before another job writes over it is lost.
  for (std::size_t first = 0; first < jobs.size(); ++first) {
    const std::string& dest = jobs[first].DestName;
    for (std::size_t second = first + 1; !dest.empty() && second < jobs.size(); ++second) {
      // The source is tested before the destination, so a job that both reads and rewrites the
      // name counts as a reader.
      if (jobs[second].SourceName == dest) {
        break;
      }
      if (jobs[second].DestName == dest) {
        findings.Warn(JobInWords(static_cast<int>(first) + 1) + " and " +
                      JobInWords(static_cast<int>(second) + 1) + " both write " + Quoted(dest) +
                      ", and no job reads it in between: what " +
                      JobInWords(static_cast<int>(first) + 1) + " writes there is lost");
        // Only the next writer is reported: if jobs 1, 2 and 3 all write one unread name, the
        // pairs are 1 and 2, then 2 and 3.
        break;
      }
    }
  }
  return findings;
}

} // namespace qn
