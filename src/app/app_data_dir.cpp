/*
 * Joins the platform's base folder with an identifier and makes sure the result exists before
 * returning it; an error from either step is passed on unchanged, without a path.
 */
#include "app/app_handle.hpp"
#include "app/config.hpp"
#include "platform/app_data_base.hpp"
#include "platform/private_folders.hpp"

namespace lockmere {

Result<std::filesystem::path> resolve_app_data_dir(std::string_view identifier) {
  Result<std::filesystem::path> base = platform::app_data_base();
  if (!base) return fail(base.error());
  std::filesystem::path folder = *base / identifier;
  if (Status made = create_private_folders(folder); !made) return fail(made.error());
  return folder;
}

Result<std::filesystem::path> AppHandle::app_data_dir() const {
  return resolve_app_data_dir(config::kIdentifier);
}

}  // namespace lockmere
