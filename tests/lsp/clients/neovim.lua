-- Neovim as the language server's client: opens the model, starts
-- `vkcheck lsp` on its buffer, and after the diagnostics came, after a rename
-- typed into the buffer and after its undo, writes vim.diagnostic.get() as
-- JSON to $KXTEST_OUT/<stage>.json. Neovim 0.7 and later.
local vkcheck = assert(os.getenv("KXTEST_VKCHECK"))
local model = assert(os.getenv("KXTEST_MODEL"))
local out = assert(os.getenv("KXTEST_OUT"))
local from, to = assert(os.getenv("KXTEST_FROM")), assert(os.getenv("KXTEST_TO"))

local function fail(message)
  local file = io.open(out .. "/failure.txt", "w")
  file:write(message)
  file:close()
  vim.cmd("cquit 1")
end

local published = 0
local publish = vim.lsp.handlers["textDocument/publishDiagnostics"]
vim.lsp.handlers["textDocument/publishDiagnostics"] = function(err, result, ctx, config)
  publish(err, result, ctx, config)
  published = published + 1
end

vim.cmd("edit " .. vim.fn.fnameescape(model))
local bufnr = vim.api.nvim_get_current_buf()
vim.bo[bufnr].filetype = "json"
local client = vim.lsp.start_client({ name = "vkcheck", cmd = { vkcheck, "lsp" }, root_dir = vim.fn.fnamemodify(model, ":h") })
if not client then fail("the client did not start") end
vim.lsp.buf_attach_client(bufnr, client)

local function await(count, stage)
  if not vim.wait(30000, function() return published >= count end, 10) then
    fail("no diagnostics " .. stage)
  end
end

local function dump(stage)
  local list = {}
  for _, d in ipairs(vim.diagnostic.get(bufnr)) do
    table.insert(list, { lnum = d.lnum, col = d.col, end_lnum = d.end_lnum, end_col = d.end_col,
                         severity = d.severity, code = d.code, source = d.source, message = d.message })
  end
  local file = io.open(out .. "/" .. stage .. ".json", "w")
  file:write(vim.fn.json_encode(list))
  file:close()
end

await(1, "after the buffer was attached")
dump("opened")

-- The rename, typed into the name's text.
local row, col
for i, line in ipairs(vim.api.nvim_buf_get_lines(bufnr, 0, -1, false)) do
  local at = line:find('"' .. from .. '"', 1, true)
  if at then row, col = i - 1, at break end
end
if not row then fail(from .. " is not in the model") end
vim.api.nvim_buf_set_text(bufnr, row, col, row, col + #from, { to })
await(2, "after the rename")
dump("edited")

vim.cmd("undo")
await(3, "after the undo")
dump("undone")

vim.lsp.stop_client(client)
vim.wait(5000, function() return vim.lsp.get_client_by_id(client) == nil end, 10)
vim.cmd("qall!")
