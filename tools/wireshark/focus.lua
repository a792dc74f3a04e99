-- Wireshark dissector for the focus device's serial protocol, in captures
-- of link type 250 (LINKTYPE_RTAC_SERIAL) as focusctl --capture and
-- focus_set_capture() write them. Each packet is one write of the host
-- (event type 1) or one read (event type 2); frames are found in the bytes
-- as the library's receive path finds them: a 0x5A, a length, the frame's
-- N + 6 bytes with a CRC-16/MODBUS; a read may hold part of a frame, which
-- is joined with the next read and shown where it completes.
--
-- Install: copy this file into Wireshark's personal Lua plugin folder
-- (Linux ~/.local/lib/wireshark/plugins/, Windows
-- %APPDATA%\Wireshark\plugins\), or run
-- tshark -X lua_script:focus.lua -r FILE.pcapng -V

local focus = Proto("focus", "Focus device serial protocol")

local event_names = { [1] = "host wrote", [2] = "host read" }
local kind_names = { [1] = "acknowledgement", [2] = "focus result", [3] = "range result" }
local command_names = {
  -- generated from the command table by scripts/generate_command_surfaces.py: begin
  [0xA1] = "single-focus",
  [0xA2] = "continuous-focus",
  [0xA3] = "calib-mode",
  [0xA4] = "calib-move",
  [0xA5] = "calib-save",
  [0xA6] = "laser-on",
  [0xA7] = "laser-off",
  [0xA8] = "laser-power",
  [0xA9] = "single-range",
  [0xAA] = "continuous-range",
  [0xAB] = "lift-control",
  [0xAC] = "ext-trigger-set",
  [0xAD] = "ext-trigger-fire",
  [0xC1] = "auto-descend",
  [0xC2] = "fixed-cycle",
  [0xC6] = "sync-time-set",
  [0xC7] = "sync-time-get",
  [0xD1] = "power-off",
  [0xF5] = "sys-info",
  -- generated from the command table: end
}

local f = focus.fields
f.time_s = ProtoField.uint32("focus.serial.seconds", "Timestamp seconds")
f.time_us = ProtoField.uint32("focus.serial.micros", "Timestamp microseconds")
f.event = ProtoField.uint8("focus.serial.event", "Event", base.DEC, event_names)
f.direction = ProtoField.string("focus.direction", "Direction")
f.frame = ProtoField.bytes("focus.frame", "Frame")
f.header = ProtoField.uint8("focus.header", "Header", base.HEX)
f.dir_byte = ProtoField.uint8("focus.dir", "Direction byte", base.HEX)
f.length = ProtoField.uint8("focus.length", "Length")
f.command = ProtoField.uint8("focus.command", "Command", base.HEX, command_names)
f.command_name = ProtoField.string("focus.command_name", "Command name")
f.payload = ProtoField.bytes("focus.payload", "Payload")
f.flag = ProtoField.uint8("focus.flag", "Flag")
f.power = ProtoField.uint8("focus.power", "Power")
f.lift = ProtoField.uint8("focus.lift", "Lift")
f.x = ProtoField.uint16("focus.x", "X")
f.y = ProtoField.uint16("focus.y", "Y")
f.calib_x = ProtoField.uint8("focus.calib_x", "X")
f.time_word = ProtoField.uint16("focus.time_word", "Time word")
f.kind = ProtoField.uint8("focus.kind", "Result kind", base.DEC, kind_names)
f.status = ProtoField.uint8("focus.status", "Status")
f.code = ProtoField.uint8("focus.code", "Code")
f.value = ProtoField.uint16("focus.value", "Value")
f.info = ProtoField.uint16("focus.info", "System information field")
f.crc = ProtoField.uint16("focus.crc", "CRC", base.HEX)
f.crc_good = ProtoField.bool("focus.crc.good", "CRC good")
f.stray = ProtoField.bytes("focus.stray", "Stray bytes")
f.partial = ProtoField.bytes("focus.partial", "Part of a frame (completed in a later read)")

local e_bad_crc = ProtoExpert.new("focus.crc.bad", "Bad CRC", expert.group.CHECKSUM, expert.severity.ERROR)
local e_stray = ProtoExpert.new("focus.stray.expert", "Stray bytes", expert.group.MALFORMED, expert.severity.WARN)
focus.experts = { e_bad_crc, e_stray }

-- CRC-16/MODBUS (Wireshark's Lua 5.2: the bit library, no operators).
local band, bxor, rshift = bit.band, bit.bxor, bit.rshift
local crc_table = {}
for i = 0, 255 do
  local c = i
  for _ = 1, 8 do
    if band(c, 1) == 1 then c = bxor(rshift(c, 1), 0xA001) else c = rshift(c, 1) end
  end
  crc_table[i] = c
end
local function crc16(bytes, from, to)
  local c = 0xFFFF
  for i = from, to do c = bxor(rshift(c, 8), crc_table[band(bxor(c, bytes:get_index(i)), 0xFF)]) end
  return c
end

-- What the 0x5A at `pos` begins: "incomplete" (its N + 6 bytes are not all
-- there), "frame" or "bad_crc", and its size.
local function frame_at(bytes, pos)
  local n = bytes:len()
  if n - pos < 6 or n - pos < bytes:get_index(pos + 2) + 6 then return "incomplete", 0 end
  local size = bytes:get_index(pos + 2) + 6
  local want = crc16(bytes, pos, pos + size - 3)
  local got = bytes:get_index(pos + size - 2) + 256 * bytes:get_index(pos + size - 1)
  return (want == got) and "frame" or "bad_crc", size
end

-- Whether a good frame starts at or after `from`.
local function good_frame_from(bytes, from)
  for pos = from, bytes:len() - 1 do
    if bytes:get_index(pos) == 0x5A and frame_at(bytes, pos) == "frame" then return true end
  end
  return false
end

-- The pieces of `bytes` (a ByteArray): good frames, bad-CRC frames, stray
-- runs, and with `keep_tail` an unfinished frame at the end left over.
-- The receive path's rule: at a 0x5A whose N + 6 bytes are all there, a
-- frame when its CRC matches; else the byte is stray. An unfinished frame
-- does not hide what follows it: a good frame after it is taken, and the
-- unfinished one was none; with none after it, the bad-CRC frames inside
-- the kept tail are still shown.
local function scan(bytes, keep_tail)
  local pieces, n, pos, stray_from = {}, bytes:len(), 0, 0
  local function flush_stray(to)
    if stray_from < to then pieces[#pieces + 1] = { kind = "stray", from = stray_from, to = to } end
  end
  while pos < n do
    if bytes:get_index(pos) == 0x5A then
      local kind, size = frame_at(bytes, pos)
      if kind == "incomplete" then
        if keep_tail and not good_frame_from(bytes, pos + 1) then
          flush_stray(pos)
          for inside = pos + 1, n - 1 do
            if bytes:get_index(inside) == 0x5A then
              local inner, inner_size = frame_at(bytes, inside)
              if inner == "bad_crc" then
                pieces[#pieces + 1] = { kind = "bad_crc", from = inside, to = inside + inner_size }
              end
            end
          end
          return pieces, pos
        end
        pos = pos + 1
      else
        flush_stray(pos)
        pieces[#pieces + 1] = { kind = kind, from = pos, to = pos + size }
        pos = pos + size
        stray_from = pos
      end
    else
      pos = pos + 1
    end
  end
  flush_stray(n)
  return pieces, n
end

-- Per packet, computed on the first pass: the bytes to dissect (what was
-- left over from earlier reads, then this packet's) and where the
-- unfinished tail starts.
local pending = { [1] = ByteArray.new(), [2] = ByteArray.new() }
local per_packet = {}

function focus.init()
  pending = { [1] = ByteArray.new(), [2] = ByteArray.new() }
  per_packet = {}
end

local function le16(tvb, at) return tvb(at, 2):le_uint() end

local function add_payload_fields(tree, tvb, frame_tvb_start, command, host, n)
  local p = frame_tvb_start + 4
  local function byte(field, i) if i < n then tree:add(field, tvb(p + i, 1)) end end
  local function word(field, i) if i + 1 < n then tree:add_le(field, tvb(p + i, 2)) end end
  if host then
    if n == 0 then return end
    if command == 0xAB then byte(f.lift, 0) return end
    if command == 0xA4 then byte(f.calib_x, 0) word(f.y, 1) return end
    byte(f.flag, 0)
    if command == 0xA6 or command == 0xA8 then byte(f.power, 1)
    elseif command == 0xC2 then word(f.x, 1) word(f.y, 3)
    elseif command == 0xC6 then for i = 0, 3 do word(f.time_word, 1 + 2 * i) end
    end
    return
  end
  if command == 0xF5 and n >= 15 then
    local sizes = { 1, 2, 1, 1, 1, 1, 2, 1, 1, 2, 2 }
    local at = 0
    for i, size in ipairs(sizes) do
      local item = size == 1 and tree:add(f.info, tvb(p + at, 1), tvb(p + at, 1):uint())
                              or tree:add(f.info, tvb(p + at, 2), tvb(p + at, 2):le_uint())
      item:prepend_text("info" .. i .. ": ")
      at = at + size
    end
    return
  end
  byte(f.kind, 0)
  byte(f.status, 1)
  byte(f.code, 2)
  word(f.value, 3)
end

function focus.dissector(tvb, pinfo, root)
  if tvb:len() < 12 then return 0 end
  pinfo.cols.protocol = "FOCUS"
  local event = tvb(8, 1):uint()
  local top = root:add(focus, tvb())
  top:add(f.time_s, tvb(0, 4))
  top:add(f.time_us, tvb(4, 4))
  top:add(f.event, tvb(8, 1))
  local host = event == 1
  if event ~= 1 and event ~= 2 then return tvb:len() end
  local data = tvb(12):bytes()
  top:add(f.direction, host and "host to device" or "device to host")
  pinfo.cols.src = host and "host" or "device"
  pinfo.cols.dst = host and "device" or "host"

  local entry = per_packet[pinfo.number]
  if entry == nil then
    -- A write is whole; a read is joined to the unfinished tail of the
    -- reads before it.
    local joined = ByteArray.new()
    if not host then joined:append(pending[2]) end
    local carried = joined:len()
    joined:append(data)
    local pieces, tail = scan(joined, not host)
    local left = ByteArray.new()
    if tail < joined:len() then left = joined:subset(tail, joined:len() - tail) end
    if not host then pending[2] = left end
    entry = { joined = joined, carried = carried, pieces = pieces, tail = tail }
    per_packet[pinfo.number] = entry
  end

  local joined_tvb = entry.carried > 0 and entry.joined:tvb("Joined reads") or tvb(12):tvb()
  local names = {}
  for _, piece in ipairs(entry.pieces) do
    local range = joined_tvb(piece.from, piece.to - piece.from)
    if piece.kind == "stray" then
      local item = top:add(f.stray, range)
      item:add_proto_expert_info(e_stray, (piece.to - piece.from) .. " stray byte(s)")
      names[#names + 1] = "stray"
    else
      local command = joined_tvb(piece.from + 3, 1):uint()
      local name = command_names[command] or string.format("command %02X", command)
      local n = joined_tvb(piece.from + 2, 1):uint()
      local sub = top:add(f.frame, range)
      sub:set_text("Frame: " .. name .. (host and " request" or " reply"))
      sub:add(f.header, joined_tvb(piece.from, 1))
      sub:add(f.dir_byte, joined_tvb(piece.from + 1, 1))
      sub:add(f.length, joined_tvb(piece.from + 2, 1))
      sub:add(f.command, joined_tvb(piece.from + 3, 1))
      sub:add(f.command_name, name)
      if n > 0 then sub:add(f.payload, joined_tvb(piece.from + 4, n)) end
      add_payload_fields(sub, joined_tvb, piece.from, command, host, n)
      sub:add_le(f.crc, joined_tvb(piece.from + 4 + n, 2))
      local good = piece.kind == "frame"
      sub:add(f.crc_good, good)
      if not good then sub:add_proto_expert_info(e_bad_crc, "Bad CRC: " .. name) end
      names[#names + 1] = good and name or (name .. " [BAD CRC]")
    end
  end
  if entry.tail < entry.joined:len() then
    top:add(f.partial, joined_tvb(entry.tail, entry.joined:len() - entry.tail))
    names[#names + 1] = "(part of a frame)"
  end
  pinfo.cols.info = (host and ">> " or "<< ") .. table.concat(names, ", ")
  return tvb:len()
end

DissectorTable.get("wtap_encap"):add(wtap_encaps.RTAC_SERIAL, focus)
