/*
 * Turns the selection and an optional user choice into an OutputPlan. A chosen path is taken as it
 * stands, and the plan records whether something is already there. Without one, the folder beside
 * the first input must pass the write test before default_output_name and unique_path_in pick a
 * name. Every failure text names its stage.
 */
#include "encrypt/output_choice.hpp"

#include "common/utf8.hpp"
#include "encrypt/output_paths.hpp"
#include "files/path_names.hpp"
#include "files/write_test.hpp"
#include "platform/item_status.hpp"
#include "platform/time_stamps.hpp"

namespace lockmere::encrypt {

using files::check_folder_writable;
using files::final_component;
using files::parent_folder;
using files::split_extension;

Result<std::string> default_output_name(const std::vector<std::string>& inputs) {
  if (inputs.size() > 1) return "encrypted_bundle_" + name_stamp_now() + ".lmsecure";
  std::optional<std::string> component = final_component(inputs.front());
  // The last extension gives way to the new one: "report.pdf" becomes "report.lmsecure".
  std::string stem = component ? split_extension(*component).stem : std::string();
  if (!component || !is_valid_utf8(stem)) {
    return fail("stage: creating encrypted output name; invalid file name");
  }
  return stem + ".lmsecure";
}

Result<OutputPlan> choose_output(const std::vector<std::string>& inputs,
                                 const std::optional<std::string>& output_path) {
  if (!counts_as_absent(output_path ? &*output_path : nullptr)) {
    OutputPlan plan;
    plan.final_path = *output_path;
    plan.folder = parent_folder(*output_path).value_or(".");
    plan.name = final_component(*output_path).value_or("output");
    // Links::own looks at a link itself, so a link at the chosen path counts as existing too.
    const auto attributes = platform::status_of_path(*output_path, platform::Links::own);
    plan.replace_existing = attributes.has_value();
    plan.final_is_folder = attributes && attributes->kind == platform::ItemKind::folder;
    return plan;
  }

  std::optional<std::string> folder = parent_folder(inputs.front());
  if (!folder) return fail("stage: choosing encrypted output folder; invalid output directory");
  if (auto writable = check_folder_writable(*folder); !writable) {
    return fail("stage: checking output folder permissions; " + writable.error());
  }
  auto name = default_output_name(inputs);
  if (!name) return fail(name.error());

  OutputPlan plan;
  plan.final_path = unique_path_in(*folder, *name);
  plan.folder = *folder;
  // final_path may carry a suffix such as "_1"; name stays unsuffixed, so a later search for a
  // free name starts from the plain one.
  plan.name = *name;
  return plan;
}

}  // namespace lockmere::encrypt
