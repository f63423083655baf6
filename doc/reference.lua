-- Makes the manual page and the Windows README.txt from the user reference,
-- doc/tidyline.md:  pandoc -f markdown-smart --lua-filter doc/reference.lua
-- On the web the page has a heading and a line of its own before its first
-- section, and its sections are second-level headings; here the heading and
-- that line go, and each section moves up a level (NAME, DESCRIPTION... are
-- the manual's sections). Links keep their text only: their targets are
-- files of the source tree. In plain text (README.txt), the NAME and SYNOPSIS
-- of a manual page, SEE ALSO (which points into the source tree), and what
-- is headed "On Linux", are left out.

local function text(header)
  return pandoc.utils.stringify(header.content)
end

local function leftOut(header)
  if FORMAT ~= "plain" then
    return false
  end
  local name = text(header)
  if name == "On Linux" then
    return true
  end
  return header.level == 2 and (name == "NAME" or name == "SYNOPSIS" or name == "SEE ALSO")
end

function Pandoc(doc)
  local blocks = {}
  local started = false
  local skipBelow = nil -- while leaving a section out: its level
  for _, block in ipairs(doc.blocks) do
    if block.t == "Header" then
      if block.level >= 2 then
        started = true
      end
      if skipBelow and block.level <= skipBelow then
        skipBelow = nil
      end
      if started and not skipBelow and leftOut(block) then
        skipBelow = block.level
      end
    end
    if started and not skipBelow then
      if block.t == "Header" then
        block.level = block.level - 1
      end
      table.insert(blocks, block)
    end
  end
  doc.blocks = blocks
  return doc:walk({
    Link = function(link)
      return link.content
    end,
    -- A message, a command or a name is never broken or stretched across
    -- lines: its blanks are unpaddable in the manual page; in plain text,
    -- which has no other font, it stands between single quotes.
    Code = function(code)
      if FORMAT == "man" then
        code.text = code.text:gsub(" ", "\u{A0}")
      elseif FORMAT == "plain" then
        return pandoc.Str("'" .. code.text .. "'")
      end
      return code
    end,
  })
end
