# The installer's own resources: a table generated at build time from the
# maker's files in resources/ and compiled into the platform library, so
# that the installer, the tools that link the core and every test program
# carry the same resources.
#
# resources/resources.json lists the rows:
#   {"type": "BIN" | <RT_* number>, "id": <number> | "name": "<NAME>",
#    (RT_FONT is 8, RT_RCDATA 10: fonts and PNG / JPEG pictures)
#    "language": <language id, default 0 = neutral>, then one of
#    "file": "<path under resources/>"          the file's bytes
#    "configure": true                           ... after @VARIABLE@ substitution
#    "package": "brand" | "partner",
#    "source": "<JSON under resources/>"         a package built by tavrix-package
#                                                from the JSON (after substitution)}
# and "string_tables": [{"language": <id>, "file": "<JSON object: id -> text>"}],
# and "manifests": ["<asset manifest under resources/>", ...] (below).
#
# @VARIABLE@ in configured files names any CMake variable, in particular the
# endpoint origins of the build (TAVRIX_ORIGIN_*).
#
# The same file is the generator when run as a script:
#   cmake -DLIST=<rows file> -DOUTPUT=<.cc> -P ResourceTable.cmake

if(CMAKE_SCRIPT_MODE_FILE)
  # ---- generator: rows file -> C++ table ---------------------------------
  file(STRINGS "${LIST}" rows ENCODING UTF-8)
  set(arrays "")
  set(entries "")
  set(count 0)

  set(blobs "")
  # Appends one row with the bytes given as lower-case hex digits.
  macro(add_row type_id type_name id name language hex)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    if(size GREATER 0)
      string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
      # Short lines keep the compiler's diagnostics readable.
      string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
      string(APPEND arrays "const unsigned char kData${count}[] = {\n${bytes}};\n")
      set(data "kData${count}")
    else()
      set(data "nullptr")
    endif()
    string(APPEND entries "    {${type_id}, ${type_name}, ${id}, ${name}, ${language}, ${data}, ${size}},\n")
    math(EXPR count "${count} + 1")
  endmacro()

  # Appends one row whose bytes are a whole file, embedded by the assembler
  # (.incbin) instead of written out as C++ text: fonts and pictures run to
  # megabytes, which as hex text would make the generator and the compiler
  # crawl. The file's digest in the assembler text (a comment there, so it
  # survives the preprocessor and reaches compiler caches) makes any change
  # of its bytes a change of the source, so the table is rebuilt with it.
  macro(add_file_row type_id type_name id name language path)
    file(SIZE "${path}" size)
    if(size GREATER 0)
      foreach(bad IN ITEMS "\"" "\\" "\n")
        string(FIND "${path}" "${bad}" bad_at)
        if(bad_at GREATER -1)
          message(FATAL_ERROR "Resource file path holds a quote, backslash or line break: ${path}")
        endif()
      endforeach()
      file(SHA256 "${path}" digest)
      set(symbol "tavrix_resource_blob_${count}")
      string(APPEND blobs "// ${path}\n")
      string(APPEND blobs "extern \"C\" const unsigned char ${symbol}[] asm(\"${symbol}\");\n")
      string(APPEND blobs "asm(RESOURCE_SECTION \"\\n/* sha256 ${digest} */\\n.balign 16\\n${symbol}:\\n.incbin \\\"${path}\\\"\\n.byte 0\\n.previous\\n\");\n")
      set(data "${symbol}")
    else()
      set(data "nullptr")
    endif()
    string(APPEND entries "    {${type_id}, ${type_name}, ${id}, ${name}, ${language}, ${data}, ${size}},\n")
    math(EXPR count "${count} + 1")
  endmacro()

  foreach(row IN LISTS rows)
    # type_id|type_name|id|name|language|kind|path
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 type_id)
    list(GET fields 1 type_name)
    list(GET fields 2 id)
    list(GET fields 3 name)
    list(GET fields 4 language)
    list(GET fields 5 kind)
    list(GET fields 6 path)
    if(type_name STREQUAL "-")
      set(type_name "nullptr")
    else()
      set(type_name "\"${type_name}\"")
    endif()
    if(name STREQUAL "-")
      set(name "nullptr")
    else()
      set(name "\"${name}\"")
    endif()
    if(kind STREQUAL "file")
      add_file_row(${type_id} ${type_name} ${id} ${name} ${language} "${path}")
    else()
      # A string table: one row per string id, the text in UTF-8.
      file(READ "${path}" table)
      string(JSON members LENGTH "${table}")
      if(members GREATER 0)
        math(EXPR last "${members} - 1")
        foreach(i RANGE ${last})
          string(JSON string_id MEMBER "${table}" ${i})
          string(JSON text GET "${table}" "${string_id}")
          string(HEX "${text}" hex)
          add_row(6 nullptr ${string_id} nullptr ${language} "${hex}")
        endforeach()
      endif()
    endif()
  endforeach()

  set(content "// Generated from resources/ by cmake/ResourceTable.cmake. Do not edit.\n")
  string(APPEND content "#include \"platform/resources.h\"\n\n")
  # Read-only data of the object format: ELF .rodata, PE .rdata.
  string(APPEND content "#if defined(_WIN32)\n#define RESOURCE_SECTION \".section .rdata,\\\"dr\\\"\"\n")
  string(APPEND content "#else\n#define RESOURCE_SECTION \".section .rodata\"\n#endif\n\n")
  string(APPEND content "${blobs}\n")
  string(APPEND content "namespace platform::resource_table {\nnamespace {\n")
  string(APPEND content "${arrays}}  // namespace\n\n")
  # One zero row at the end keeps the array non-empty; it is not counted.
  string(APPEND content "extern const ResourceEntry kEntries[] = {\n${entries}    {0, nullptr, 0, nullptr, 0, nullptr, 0},\n};\n")
  string(APPEND content "extern const size_t kEntryCount = ${count};\n\n}  // namespace platform::resource_table\n")
  file(WRITE "${OUTPUT}.tmp" "${content}")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

# ---- configure time ---------------------------------------------------------

set(TAVRIX_PACKAGE_SIGNING_KEY "${PROJECT_SOURCE_DIR}/resources/keys/TEST-ONLY-package-signing.key.pem"
  CACHE FILEPATH "RSA-1024 private key (PEM) that signs the brand and partner packages")
# The partner package of resources/ is an example: builds that honour the
# development overrides carry it by default, a production build does not.
option(TAVRIX_PARTNER_PACKAGE "Build the partner package of resources/ into the installer (resource 320)"
  ${TAVRIX_DEV_OVERRIDE})

# Parses the manifest, builds the packages and adds the generated table to
# `target`.
function(tavrix_resource_table target)
  cmake_parse_arguments(ARG "" "MANIFEST" "" ${ARGN})
  get_filename_component(res_dir "${ARG_MANIFEST}" DIRECTORY)
  set(gen_dir "${TAVRIX_GEN_DIR}/resources")
  file(MAKE_DIRECTORY "${gen_dir}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ARG_MANIFEST}")
  file(READ "${ARG_MANIFEST}" manifest)

  set(rows "")
  set(inputs "")

  # Members that may be absent read as empty.
  macro(optional_member out json)
    string(JSON ${out} ERROR_VARIABLE json_error GET "${json}" ${ARGN})
    if(json_error)
      set(${out} "")
    endif()
  endmacro()

  string(JSON resource_count ERROR_VARIABLE json_error LENGTH "${manifest}" resources)
  if(json_error)
    message(FATAL_ERROR "${ARG_MANIFEST}: ${json_error}")
  endif()
  if(resource_count GREATER 0)
    math(EXPR last "${resource_count} - 1")
    foreach(i RANGE ${last})
      string(JSON entry GET "${manifest}" resources ${i})
      string(JSON type_kind TYPE "${entry}" type)
      string(JSON type GET "${entry}" type)
      if(type_kind STREQUAL "NUMBER")
        set(type_id ${type})
        set(type_name "-")
        set(label "${type}")
      else()
        set(type_id 0)
        set(type_name "${type}")
        set(label "${type}")
      endif()
      optional_member(id "${entry}" id)
      optional_member(name "${entry}" name)
      if(NOT "${name}" STREQUAL "")
        set(id 0)
        string(APPEND label "_${name}")
      elseif(NOT "${id}" STREQUAL "")
        set(name "-")
        string(APPEND label "_${id}")
      else()
        message(FATAL_ERROR "${ARG_MANIFEST}: resource ${i} has neither \"id\" nor \"name\"")
      endif()
      foreach(text IN ITEMS "${type_name}" "${name}")
        if(NOT text MATCHES "^[A-Za-z0-9_-]+$")
          message(FATAL_ERROR "${ARG_MANIFEST}: resource ${i}: names are letters, digits and '_' only")
        endif()
      endforeach()
      optional_member(language "${entry}" language)
      if("${language}" STREQUAL "")
        set(language 0)
      endif()
      optional_member(file "${entry}" file)
      optional_member(package "${entry}" package)
      optional_member(configure "${entry}" configure)
      if(NOT "${package}" STREQUAL "")
        if(package STREQUAL "partner" AND NOT TAVRIX_PARTNER_PACKAGE)
          continue()
        endif()
        string(JSON source GET "${entry}" source)
        configure_file("${res_dir}/${source}" "${gen_dir}/${label}.json" @ONLY)
        set(path "${gen_dir}/${label}.cab")
        add_custom_command(OUTPUT "${path}"
          COMMAND tavrix-package build --type=${package} "--key=${TAVRIX_PACKAGE_SIGNING_KEY}"
                  "--in=${gen_dir}/${label}.json" "--out=${path}"
          DEPENDS tavrix-package "${gen_dir}/${label}.json" "${TAVRIX_PACKAGE_SIGNING_KEY}"
          COMMENT "Building package ${label}"
          VERBATIM)
      elseif(configure)
        configure_file("${res_dir}/${file}" "${gen_dir}/${label}" @ONLY)
        set(path "${gen_dir}/${label}")
      else()
        set(path "${res_dir}/${file}")
      endif()
      list(APPEND inputs "${path}")
      string(APPEND rows "${type_id}|${type_name}|${id}|${name}|${language}|file|${path}\n")
    endforeach()
  endif()

  string(JSON table_count ERROR_VARIABLE json_error LENGTH "${manifest}" string_tables)
  if(NOT json_error AND table_count GREATER 0)
    math(EXPR last "${table_count} - 1")
    foreach(i RANGE ${last})
      string(JSON language GET "${manifest}" string_tables ${i} language)
      string(JSON file GET "${manifest}" string_tables ${i} file)
      list(APPEND inputs "${res_dir}/${file}")
      string(APPEND rows "6|-|0|-|${language}|strings|${res_dir}/${file}\n")
    endforeach()
  endif()

  # Picture, font and icon manifests written by the asset generator
  # (tools/ui-assets): {"resources": [{"id": N, "type": "RCDATA" | "FONT" |
  # "ICON", "file": "<path under the manifest's folder>", ...}]}. Their rows
  # join the table as RT_RCDATA, RT_FONT and RT_GROUP_ICON (an icon group
  # row holds the whole .ico file). A manifest that is not there yet is
  # reported and skipped, so the tree builds before the first assets land.
  string(JSON manifest_count ERROR_VARIABLE json_error LENGTH "${manifest}" manifests)
  if(NOT json_error AND manifest_count GREATER 0)
    math(EXPR last "${manifest_count} - 1")
    foreach(i RANGE ${last})
      string(JSON asset_manifest_name GET "${manifest}" manifests ${i})
      set(asset_manifest_path "${res_dir}/${asset_manifest_name}")
      if(NOT EXISTS "${asset_manifest_path}")
        message(WARNING "${ARG_MANIFEST}: ${asset_manifest_name} does not exist yet; its resources are left out")
        continue()
      endif()
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${asset_manifest_path}")
      get_filename_component(asset_dir "${asset_manifest_path}" DIRECTORY)
      file(READ "${asset_manifest_path}" asset_manifest)
      string(JSON asset_count ERROR_VARIABLE json_error LENGTH "${asset_manifest}" resources)
      if(json_error)
        message(FATAL_ERROR "${asset_manifest_path}: ${json_error}")
      endif()
      if(asset_count GREATER 0)
        math(EXPR asset_last "${asset_count} - 1")
        foreach(j RANGE ${asset_last})
          string(JSON asset_type GET "${asset_manifest}" resources ${j} type)
          string(JSON asset_id GET "${asset_manifest}" resources ${j} id)
          string(JSON asset_file GET "${asset_manifest}" resources ${j} file)
          if(asset_type STREQUAL "RCDATA")
            set(asset_type_id 10)
          elseif(asset_type STREQUAL "FONT")
            set(asset_type_id 8)
          elseif(asset_type STREQUAL "ICON")
            set(asset_type_id 14)
          else()
            message(FATAL_ERROR "${asset_manifest_path}: resource ${asset_id} has unknown type \"${asset_type}\"")
          endif()
          if(NOT asset_id MATCHES "^[0-9]+$" OR asset_id GREATER 65535)
            message(FATAL_ERROR "${asset_manifest_path}: resource id \"${asset_id}\" is not a 16-bit number")
          endif()
          set(asset_path "${asset_dir}/${asset_file}")
          if(NOT EXISTS "${asset_path}")
            message(FATAL_ERROR "${asset_manifest_path}: resource ${asset_id}: ${asset_file} is missing")
          endif()
          list(APPEND inputs "${asset_path}")
          string(APPEND rows "${asset_type_id}|-|${asset_id}|-|0|file|${asset_path}\n")
        endforeach()
      endif()
    endforeach()
  endif()

  set(list_file "${gen_dir}/resource_rows.txt")
  file(CONFIGURE OUTPUT "${list_file}" CONTENT "${rows}" @ONLY)
  set(output "${TAVRIX_GEN_DIR}/resource_table.cc")
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DLIST=${list_file}" "-DOUTPUT=${output}" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    DEPENDS "${list_file}" ${inputs} "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    COMMENT "Generating the resource table"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()
