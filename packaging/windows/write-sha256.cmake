# Writes FILE.sha256 in the form sha256sum prints and checks ("<hash>  <name>") and prints it.
file(SHA256 "${FILE}" hash)
get_filename_component(name "${FILE}" NAME)
file(WRITE "${FILE}.sha256" "${hash}  ${name}\n")
message("${hash}  ${name}")
