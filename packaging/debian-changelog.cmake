# Turns CHANGELOG.md into the change log format a Debian package carries:
#   cmake -DSOURCE=CHANGELOG.md -DOUTPUT=changelog -DPACKAGE=qn-conv -DMAINTAINER="..." -P this
# Each "## VERSION (YYYY-MM-DD)" section becomes an entry, each "- " item a
# "  * " line; the paragraph before the first item is the entry's first item.
# Lines of CHANGELOG.md are kept to 76 characters, so that none here passes
# 80.
file(STRINGS "${SOURCE}" lines ENCODING UTF-8)
set(entries "")
set(version "")
macro(close_entry)
  if(version)
    set(body "${body}\n -- ${MAINTAINER}  ${stamp}\n\n")
  endif()
endmacro()
set(body "")
set(in_item FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([^ ]+) \\(([0-9]+)-([0-9]+)-([0-9]+)\\)")
    close_entry()
    set(version "${CMAKE_MATCH_1}")
    # Debian wants an RFC 5322 date; the weekday is worked out from the date.
    set(year "${CMAKE_MATCH_2}")
    set(month "${CMAKE_MATCH_3}")
    set(day "${CMAKE_MATCH_4}")
    execute_process(COMMAND date -u -R -d "${year}-${month}-${day} 12:00:00"
                    OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(body "${body}${PACKAGE} (${version}) unstable; urgency=medium\n\n")
    set(in_item FALSE)
    set(intro TRUE)
    set(intro_started FALSE)
  elseif(version AND line MATCHES "^- (.*)")
    set(body "${body}  * ${CMAKE_MATCH_1}\n")
    set(in_item TRUE)
    set(intro FALSE)
  elseif(version AND in_item AND line MATCHES "^  +(.*)")
    set(body "${body}    ${CMAKE_MATCH_1}\n")
  elseif(version AND intro AND NOT line STREQUAL "")
    # The paragraph that opens a section is its first item.
    if(intro_started)
      set(body "${body}    ${line}\n")
    else()
      set(body "${body}  * ${line}\n")
      set(intro_started TRUE)
    endif()
  endif()
endforeach()
close_entry()
file(WRITE "${OUTPUT}" "${body}")
