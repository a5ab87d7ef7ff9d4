# set_stack_pointer(top): moves the calling instance's stack to |top|. Every
# instance of the shared-memory module starts with the same stack pointer,
# so each worker moves its own to the top of a region of its own before any
# call that may use the stack.
	.globaltype __stack_pointer, i32
	.globl set_stack_pointer
	.export_name set_stack_pointer, set_stack_pointer
	.type set_stack_pointer,@function
set_stack_pointer:
	.functype set_stack_pointer (i32) -> ()
	local.get 0
	global.set __stack_pointer
	end_function
