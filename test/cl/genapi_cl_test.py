"""Tests of the OpenCL outputs of scripts/genapi.py (--cl-entries, --cl-symbols) and of the
OpenCL rows and version script of scripts/genwrap.py."""
import os
import subprocess
import sys
import tempfile
import unittest

GENWRAP = sys.argv.pop(2)
GENAPI = sys.argv.pop(1)

HEAD = "@tier required\n"


def read(path):
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return f.read()


def run(text):
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "t.api")
        paths = {k: os.path.join(d, k) for k in ("e.inc", "s.txt")}
        with open(src, "w") as f:
            f.write(text)
        r = subprocess.run([sys.executable, GENAPI, src, "--cl-entries", paths["e.inc"], "--cl-symbols", paths["s.txt"],
                            "--source", "t.api"], capture_output=True, text=True)
        return r.returncode, read(paths["e.inc"]), read(paths["s.txt"]), r.stderr


def recorders(text):
    with tempfile.TemporaryDirectory() as d:
        src, out = os.path.join(d, "t.api"), os.path.join(d, "r.inc")
        with open(src, "w") as f:
            f.write(text)
        r = subprocess.run([sys.executable, GENAPI, src, "--cl-recorders", out, "--source", "t.api"],
                           capture_output=True, text=True)
        return r.returncode, read(out), r.stderr


def wrap(text, forward=None):
    """genwrap's rows and version script of a traced list and, when given, an untraced one; with
    one, the untraced rows come back too."""
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "t.api")
        rows, script, frows = os.path.join(d, "w.inc"), os.path.join(d, "w.map"), os.path.join(d, "f.inc")
        with open(src, "w") as f:
            f.write(text)
        args = [sys.executable, GENWRAP, src, "-o", rows, "--source", "t.api", "--prefix", "cl",
                "--version-script", script]
        if forward is not None:
            fsrc = os.path.join(d, "u.api")
            with open(fsrc, "w") as f:
                f.write(forward)
            args += ["--forward", fsrc, "--forward-output", frows, "--forward-source", "u.api"]
        r = subprocess.run(args, capture_output=True, text=True)
        if forward is not None:
            return r.returncode, read(rows), read(script), read(frows), r.stderr
        return r.returncode, read(rows), read(script), r.stderr


CREATE_BUFFER = ("cl_mem clCreateBuffer(cl_context context, cl_mem_flags flags, size_t size, void *host_ptr,"
                 " cl_int *errcode_ret) ; id=6015; form=record; rec=fwd; trail=cl_mem:nullptr; abi=OPENCL_1.0\n")


class GenApiCl(unittest.TestCase):
    def test_rows_of_each_form(self):
        rc, rows, _, err = run(
            HEAD + CREATE_BUFFER +
            "cl_int clFinish(cl_command_queue command_queue) ; id=6053; form=direct; rec=real; abi=OPENCL_1.0\n"
            "@tier interop\n"
            "cl_int clGetGLContextInfoKHR(const cl_context_properties *properties, cl_gl_context_info param_name,"
            " size_t param_value_size, void *param_value, size_t *param_value_size_ret) ; id=6510; form=record;"
            " rec=fwd; abi=OPENCL_1.0\n")
        self.assertEqual(rc, 0, err)
        self.assertEqual([l for l in rows.splitlines() if l.startswith("MOX_CL(")], [
            "MOX_CL(required, record, fwd, 6015, cl_mem, clCreateBuffer, createBuffer, CreateBuffer,"
            " (cl_context context, cl_mem_flags flags, size_t size, void *host_ptr, cl_int *errcode_ret),"
            " (context, flags, size, host_ptr, errcode_ret),"
            " (cl_context context, cl_mem_flags flags, size_t size, void *host_ptr, cl_int *errcode_ret, cl_mem),"
            " (context, flags, size, host_ptr, errcode_ret, nullptr),"
            " (cl_mem result; cl_context context; cl_mem_flags flags; size_t size; void *host_ptr;"
            " cl_int *errcode_ret;),"
            " (nullptr, context, flags, size, host_ptr, errcode_ret),"
            " (r.context, r.flags, r.size, r.host_ptr, r.errcode_ret),"
            " (r.context, r.flags, r.size, r.host_ptr, r.errcode_ret, nullptr), errcode_ret)",
            "MOX_CL(required, direct, real, 6053, cl_int, clFinish, finish, Finish, (cl_command_queue command_queue),"
            " (command_queue), (cl_command_queue command_queue), (command_queue), (), (), (), (), nullptr)",
            "MOX_CL(interop, record, fwd, 6510, cl_int, clGetGLContextInfoKHR, getGLContextInfoKHR,"
            " GetGLContextInfoKHR, (const cl_context_properties *properties, cl_gl_context_info param_name,"
            " size_t param_value_size, void *param_value, size_t *param_value_size_ret),"
            " (properties, param_name, param_value_size, param_value, param_value_size_ret),"
            " (const cl_context_properties *properties, cl_gl_context_info param_name, size_t param_value_size,"
            " void *param_value, size_t *param_value_size_ret),"
            " (properties, param_name, param_value_size, param_value, param_value_size_ret),"
            " (cl_int result; const cl_context_properties *properties; cl_gl_context_info param_name;"
            " size_t param_value_size; void *param_value; size_t *param_value_size_ret;),"
            " (0, properties, param_name, param_value_size, param_value, param_value_size_ret),"
            " (r.properties, r.param_name, r.param_value_size, r.param_value, r.param_value_size_ret),"
            " (r.properties, r.param_name, r.param_value_size, r.param_value, r.param_value_size_ret), nullptr)",
        ])
        self.assertTrue(rows.rstrip().endswith("#undef MOX_CL"))

    def test_symbols_spell_types_as_the_demangler_does(self):
        rc, _, symbols, err = run(
            HEAD +
            "cl_context clCreateContext(const cl_context_properties *properties, cl_uint num_devices,"
            " const cl_device_id *devices, void (CL_CALLBACK *pfn_notify)(const char *errinfo,"
            " const void *private_info, size_t cb, void *user_data), void *user_data, cl_int *errcode_ret)"
            " ; id=1; form=record; rec=fwd; abi=OPENCL_1.0\n"
            "cl_program clCreateProgramWithBinary(cl_context context, cl_uint num_devices,"
            " const cl_device_id *device_list, const size_t *lengths, const unsigned char **binaries,"
            " cl_int *binary_status, cl_int *errcode_ret) ; id=2; form=record; rec=fwd; abi=OPENCL_1.0\n"
            "cl_int clEnqueueNativeKernel(cl_command_queue command_queue, void (CL_CALLBACK *user_func)(void *),"
            " void *args, size_t cb_args, cl_uint num_mem_objects, const cl_mem *mem_list,"
            " const void **args_mem_loc, cl_uint num_events_in_wait_list, const cl_event *event_wait_list,"
            " cl_event *event) ; id=3; form=record; rec=fwd; abi=OPENCL_1.0\n"
            "cl_event clCreateEventFromGLsyncKHR(cl_context context, cl_GLsync sync, cl_int *errcode_ret)"
            " ; id=4; form=record; rec=fwd; abi=OPENCL_1.1\n"
            "cl_mem clCreateImage2D(cl_context context, cl_mem_flags flags, const cl_image_format *image_format,"
            " size_t image_width, size_t image_height, size_t image_row_pitch, void *host_ptr,"
            " cl_int *errcode_ret) ; id=5; form=record; rec=fwd; abi=OPENCL_1.0\n"
            "void *clGetExtensionFunctionAddress(const char *func_name) ; id=6; form=direct; rec=fwd;"
            " abi=OPENCL_1.0\n"
            "cl_int clUnloadCompiler(void) ; id=7; form=direct; rec=fwd; abi=OPENCL_1.0\n")
        self.assertEqual(rc, 0, err)
        self.assertEqual(symbols.splitlines(), [
            "T cl::createContext(long const*, unsigned int, _cl_device_id* const*,"
            " void (*)(char const*, void const*, unsigned long, void*), void*, int*)",
            "W void cl::execute<cl::CreateContext>(cl::CreateContext&)",
            "T cl::createProgramWithBinary(_cl_context*, unsigned int, _cl_device_id* const*, unsigned long const*,"
            " unsigned char const**, int*, int*)",
            "W void cl::execute<cl::CreateProgramWithBinary>(cl::CreateProgramWithBinary&)",
            "T cl::enqueueNativeKernel(_cl_command_queue*, void (*)(void*), void*, unsigned long, unsigned int,"
            " _cl_mem* const*, void const**, unsigned int, _cl_event* const*, _cl_event**)",
            "W void cl::execute<cl::EnqueueNativeKernel>(cl::EnqueueNativeKernel&)",
            "T cl::createEventFromGLsyncKHR(_cl_context*, __GLsync*, int*)",
            "W void cl::execute<cl::CreateEventFromGLsyncKHR>(cl::CreateEventFromGLsyncKHR&)",
            "T cl::createImage2D(_cl_context*, unsigned long, _cl_image_format const*, unsigned long,"
            " unsigned long, unsigned long, void*, int*)",
            "W void cl::execute<cl::CreateImage2D>(cl::CreateImage2D&)",
            "T cl::getExtensionFunctionAddress(char const*)",
            "T cl::unloadCompiler()",
        ])

    def test_rejects_bad_rows(self):
        finish = "cl_int clFinish(cl_command_queue command_queue) ; "
        cases = {
            finish + "form=direct; rec=fwd; abi=OPENCL_1.0\n": "id=N is missing",
            finish + "id=1; form=inline; rec=fwd; abi=OPENCL_1.0\n": "form must be one of",
            finish + "id=1; form=direct; abi=OPENCL_1.0\n": "rec must be one of",
            finish + "id=1; form=direct; rec=fwd\n": "abi must be one of",
            finish + "id=1; form=direct; rec=fwd; abi=OPENCL_2.0\n": "abi must be one of",
            finish + "id=1; form=record; rec=fwd; abi=OPENCL_1.0\n": "at most one parameter",
            finish + "id=1; form=direct; rec=fwd; abi=OPENCL_1.0; colour=red\n": "unknown annotation colour",
            finish + "id=1; form=direct; rec=fwd; abi=OPENCL_1.0; trail=cl_int:0\n": "trail=TYPE:VALUE",
            CREATE_BUFFER.replace("trail=cl_mem:nullptr", "trail=cl_context:nullptr"): "trail=TYPE:VALUE",
            CREATE_BUFFER.replace("trail=cl_mem:nullptr", "trail=cl_mem"): "trail=TYPE:VALUE",
            CREATE_BUFFER + finish + "id=6015; form=direct; rec=fwd; abi=OPENCL_1.0\n": "ids must rise",
            "cl_int clSetKernelArg(cl_kernel kernel, cl_uint arg_index) ; id=1; form=direct; rec=fwd;"
            " abi=OPENCL_1.0\n": "at most one parameter",
            "void clFoo(cl_int x) ; id=1; form=direct; rec=fwd; abi=OPENCL_1.0\n": "returns a value",
            "cl_int glFinish(cl_int x) ; id=1; form=direct; rec=fwd; abi=OPENCL_1.0\n": "needs a cl<Name>",
            "cl_mem clFoo(cl_context c, cl_uint *errcode_ret) ; id=1; form=record; rec=fwd;"
            " abi=OPENCL_1.0\n": "errcode_ret must be a cl_int *",
            "cl_int clFoo(cl_half x, cl_int y) ; id=1; form=record; rec=fwd; abi=OPENCL_1.0\n": "no symbol spelling",
        }
        for text, message in cases.items():
            rc, _, _, err = run(HEAD + text)
            self.assertNotEqual(rc, 0, text)
            self.assertIn(message, err, text)
            self.assertIn("t.api: ", err, text)
        rc, _, _, err = run("@tier extra\n" + finish + "id=1; form=direct; rec=fwd; abi=OPENCL_1.0\n")
        self.assertNotEqual(rc, 0)
        self.assertIn("tier must be one of", err)


class GenApiClRecorders(unittest.TestCase):
    def test_rows_of_real_recorders_only(self):
        rc, rows, err = recorders(
            HEAD + CREATE_BUFFER.replace("rec=fwd", "rec=real").replace(
                "abi=OPENCL_1.0", "abi=OPENCL_1.0; data=host_ptr:client(size) errcode_ret:out;"
                " reg=MapBuffer(host_ptr, result, size); hook=extra") +
            "cl_int clFinish(cl_command_queue command_queue) ; id=6053; form=direct; rec=real; abi=OPENCL_1.0\n"
            "cl_int clFlush(cl_command_queue command_queue) ; id=6054; form=direct; rec=fwd; abi=OPENCL_1.0\n"
            "cl_int clBuildProgram(cl_program program, cl_uint num_devices, const cl_device_id *device_list,"
            " const char *options, void (CL_CALLBACK *pfn_notify)(cl_program program, void *user_data),"
            " void *user_data) ; id=6055; form=record; rec=real; abi=OPENCL_1.0;"
            " data=device_list:count(num_devices) options:str\n"
            "cl_program clCreateProgramWithSource(cl_context context, cl_uint count, const char **strings,"
            " const size_t *lengths, cl_int *errcode_ret) ; id=6056; form=record; rec=real; abi=OPENCL_1.0;"
            " data=strings:strs(count,lengths) lengths:count(count) errcode_ret:out\n"
            "void *clGetExtensionFunctionAddress(const char *func_name) ; id=6074; form=direct; rec=real;"
            " abi=OPENCL_1.0; data=func_name:str\n")
        self.assertEqual(rc, 0, err)
        self.assertEqual([l for l in rows.splitlines() if l.startswith("MOX_CL_REC(")], [
            "MOX_CL_REC(6015, cl_mem, clCreateBuffer, err, known_handle, (cl_context context, cl_mem_flags flags,"
            " size_t size, void *host_ptr, cl_int *errcode_ret, cl_mem known_handle),"
            " (context, flags, size, host_ptr, errcode_ret), (context, flags, size, host_ptr, errPtr),"
            " (r.value(context); r.value(flags); r.value(size); r.client(host_ptr, size); r.out(errcode_ret);),"
            " MOX_CL_REG_op(MapBuffer, (host_ptr, result, size)), MOX_CL_HOOK_fn(extra), MOX_CL_SIZE_none(), MOX_CL_STEP_none(), MOX_CL_STEP_none(), MOX_CL_RET_none())",
            "MOX_CL_REC(6053, cl_int, clFinish, int, 0, (cl_command_queue command_queue), (command_queue),"
            " (command_queue), (r.value(command_queue);), MOX_CL_REG_none(), MOX_CL_HOOK_none(), MOX_CL_SIZE_none(), MOX_CL_STEP_none(), MOX_CL_STEP_none(), MOX_CL_RET_none())",
            "MOX_CL_REC(6055, cl_int, clBuildProgram, int, 0, (cl_program program, cl_uint num_devices,"
            " const cl_device_id *device_list, const char *options, void (CL_CALLBACK *pfn_notify)(cl_program"
            " program, void *user_data), void *user_data), (program, num_devices, device_list, options, pfn_notify,"
            " user_data), (program, num_devices, device_list, options, pfn_notify, user_data),"
            " (r.value(program); r.value(num_devices); r.count(device_list, num_devices); r.str(options);"
            " r.value(pfn_notify); r.value(user_data);), MOX_CL_REG_none(), MOX_CL_HOOK_none(), MOX_CL_SIZE_none(), MOX_CL_STEP_none(), MOX_CL_STEP_none(), MOX_CL_RET_none())",
            "MOX_CL_REC(6056, cl_program, clCreateProgramWithSource, err, nullptr, (cl_context context,"
            " cl_uint count, const char **strings, const size_t *lengths, cl_int *errcode_ret),"
            " (context, count, strings, lengths, errcode_ret), (context, count, strings, lengths, errPtr),"
            " (r.value(context); r.value(count); r.strs(strings, count, lengths); r.count(lengths, count);"
            " r.out(errcode_ret);), MOX_CL_REG_none(), MOX_CL_HOOK_none(), MOX_CL_SIZE_none(), MOX_CL_STEP_none(), MOX_CL_STEP_none(), MOX_CL_RET_none())",
            "MOX_CL_REC(6074, void *, clGetExtensionFunctionAddress, ptr, nullptr, (const char *func_name),"
            " (func_name), (func_name), (r.str(func_name);), MOX_CL_REG_none(), MOX_CL_HOOK_none(), MOX_CL_SIZE_none(), MOX_CL_STEP_none(), MOX_CL_STEP_none(), MOX_CL_RET_none())",
        ])

    def test_capture_size_and_steps(self):
        rc, rows, err = recorders(
            HEAD + CREATE_BUFFER.replace("rec=fwd", "rec=real").replace(
                "abi=OPENCL_1.0", "abi=OPENCL_1.0; data=host_ptr:client(capture); size=bytes(result, size);"
                " before=copy(host_ptr); after=enter(result, flags, size)"))
        self.assertEqual(rc, 0, err)
        self.assertEqual([l for l in rows.splitlines() if l.startswith("MOX_CL_REC(")], [
            "MOX_CL_REC(6015, cl_mem, clCreateBuffer, err, known_handle, (cl_context context, cl_mem_flags flags,"
            " size_t size, void *host_ptr, cl_int *errcode_ret, cl_mem known_handle),"
            " (context, flags, size, host_ptr, errcode_ret), (context, flags, size, host_ptr, errPtr),"
            " (r.value(context); r.value(flags); r.value(size); r.client(host_ptr, capture); r.value(errcode_ret);),"
            " MOX_CL_REG_none(), MOX_CL_HOOK_none(), MOX_CL_SIZE_fn(bytes, (result, size)),"
            " MOX_CL_STEP_fn(copy, (host_ptr)), MOX_CL_STEP_fn(enter, (result, flags, size)), MOX_CL_RET_none())",
        ])

    def test_returned_value_and_new_kinds(self):
        rc, rows, err = recorders(
            HEAD +
            "void *clGetExtensionFunctionAddress(const char *func_name) ; id=6074; form=direct; rec=real;"
            " abi=OPENCL_1.0; data=func_name:str; ret=exchange(func_name, result)\n"
            "cl_int clEnqueueFillImage(cl_command_queue command_queue, cl_mem image, const void *fill_color,"
            " const size_t *origin, const size_t *region, cl_uint num_events_in_wait_list,"
            " const cl_event *event_wait_list, cl_event *event) ; id=6085; form=record; rec=real; abi=OPENCL_1.2;"
            " data=fill_color:sized(16) origin:fixed(24) region:parts event_wait_list:incount(num_events_in_wait_list)"
            " event:desc\n")
        self.assertEqual(rc, 0, err)
        lines = [l for l in rows.splitlines() if l.startswith("MOX_CL_REC(")]
        self.assertTrue(lines[0].endswith("MOX_CL_STEP_none(), MOX_CL_STEP_none(), MOX_CL_RET_fn(exchange, (func_name,"
                                          " result)))"), lines[0])
        self.assertIn("(r.value(command_queue); r.value(image); r.sized(fill_color, 16); r.fixed(origin, 24);"
                      " r.parts(region); r.value(num_events_in_wait_list);"
                      " r.incount(event_wait_list, num_events_in_wait_list); r.desc(event);)", lines[1])
        rc, _, err = recorders(HEAD + "void *clGetExtensionFunctionAddress(const char *func_name) ; id=6074;"
                               " form=direct; rec=fwd; abi=OPENCL_1.0; ret=exchange(func_name)\n")
        self.assertNotEqual(rc, 0)
        self.assertIn("rec=real", err)

    def test_rejects_bad_recorder_annotations(self):
        real = CREATE_BUFFER.replace("rec=fwd", "rec=real").rstrip("\n")
        cases = {
            real + "; data=host_ptr\n": "is not ARG:KIND",
            real + "; data=host:client(size)\n": "names no parameter",
            real + "; data=host_ptr:blob(size)\n": "unknown kind",
            real + "; data=host_ptr:client\n": "takes 1 argument",
            real + "; data=host_ptr:client(bytes)\n": "is not a parameter",
            real + "; data=size:out\n": "is not a pointer",
            real + "; data=host_ptr:out host_ptr:client(size)\n": "has two kinds",
            real + "; reg=mapBuffer(host_ptr)\n": "reg= must be",
            real + "; reg=MapBuffer(handle)\n": "is not a parameter",
            real + "; hook=a-b\n": "hook=NAME",
            real + "; data=host_ptr:client(capture)\n": "is not a parameter",
            real + "; size=Bytes(size)\n": "size= must be function(arg, ...)",
            real + "; after=enter(handle)\n": "after= argument 'handle' is not a parameter",
            real + "; before=copy(result)\n": "before= runs before the driver call",
            real + "; ret=give(handle)\n": "ret= argument 'handle' is not a parameter",
            real + "; data=host_ptr:client(16)\n": "is not a parameter",
            CREATE_BUFFER.rstrip("\n") + "; after=enter(size)\n": "rec=real",
            CREATE_BUFFER.rstrip("\n") + "; data=host_ptr:out\n": "rec=real",
        }
        for text, message in cases.items():
            rc, _, err = recorders(HEAD + text)
            self.assertNotEqual(rc, 0, text)
            self.assertIn(message, err, text)


class GenWrapCl(unittest.TestCase):
    def test_rows_and_version_nodes(self):
        rc, rows, script, err = wrap(
            HEAD + CREATE_BUFFER +
            "cl_int clRetainDevice(cl_device_id device) ; id=6076; form=direct; rec=fwd; abi=OPENCL_1.2\n"
            "cl_int clFinish(cl_command_queue command_queue) ; id=6077; form=direct; rec=fwd; abi=OPENCL_1.0\n")
        self.assertEqual(rc, 0, err)
        self.assertIn("MOX_WRAP(cl_mem, clCreateBuffer, createBuffer, (cl_context context, cl_mem_flags flags,"
                      " size_t size, void *host_ptr, cl_int *errcode_ret), (context, flags, size, host_ptr,"
                      " errcode_ret))", rows)
        self.assertIn("MOX_WRAP(cl_int, clRetainDevice, retainDevice, (cl_device_id device), (device))", rows)
        body = [l for l in script.splitlines() if not l.startswith("/*")]
        self.assertEqual(body, [
            "OPENCL_1.0 {", "  global:", "    clCreateBuffer;", "    clFinish;", "};",
            "OPENCL_1.1 {", "} OPENCL_1.0;",
            "OPENCL_1.2 {", "  global:", "    clRetainDevice;", "} OPENCL_1.1;",
            "OPENCL_2.0 {", "} OPENCL_1.2;",
            "OPENCL_2.1 {", "} OPENCL_2.0;",
            "OPENCL_2.2 {", "} OPENCL_2.1;",
            "OPENCL_3.0 {", "} OPENCL_2.2;",
        ])

    def test_untraced_rows_join_the_version_nodes(self):
        rc, _, script, frows, err = wrap(
            HEAD + CREATE_BUFFER,
            "@tier untraced\n"
            "cl_command_queue clCreateCommandQueueWithProperties(cl_context context, cl_device_id device,"
            " const cl_queue_properties *properties, cl_int *errcode_ret) ; abi=OPENCL_2.0\n"
            "void clSVMFree(cl_context context, void *svm_pointer) ; abi=OPENCL_2.0\n"
            "cl_int clRetainDeviceEXT(cl_device_id device) ; abi=OPENCL_1.1\n")
        self.assertEqual(rc, 0, err)
        self.assertEqual([l for l in frows.splitlines() if l.startswith("MOX_WRAP_FORWARD(")], [
            "MOX_WRAP_FORWARD(cl_command_queue, clCreateCommandQueueWithProperties, (cl_context context,"
            " cl_device_id device, const cl_queue_properties *properties, cl_int *errcode_ret),"
            " (context, device, properties, errcode_ret), errcode_ret)",
            "MOX_WRAP_FORWARD(void, clSVMFree, (cl_context context, void *svm_pointer), (context, svm_pointer),"
            " nullptr)",
            "MOX_WRAP_FORWARD(cl_int, clRetainDeviceEXT, (cl_device_id device), (device), nullptr)",
        ])
        body = [l for l in script.splitlines() if not l.startswith("/*")]
        self.assertEqual(body, [
            "OPENCL_1.0 {", "  global:", "    clCreateBuffer;", "};",
            "OPENCL_1.1 {", "  global:", "    clRetainDeviceEXT;", "} OPENCL_1.0;",
            "OPENCL_1.2 {", "} OPENCL_1.1;",
            "OPENCL_2.0 {", "  global:", "    clCreateCommandQueueWithProperties;", "    clSVMFree;", "} OPENCL_1.2;",
            "OPENCL_2.1 {", "} OPENCL_2.0;",
            "OPENCL_2.2 {", "} OPENCL_2.1;",
            "OPENCL_3.0 {", "} OPENCL_2.2;",
        ])

    def test_rejects_bad_untraced_rows(self):
        cases = {
            "@tier untraced\ncl_mem clCreateBuffer(cl_context context) ; abi=OPENCL_1.0\n": "also in the traced list",
            "@tier untraced\ncl_int clGetHostTimer(cl_device_id device) ; abi=OPENCL_4.0\n": "abi must be one of",
            "@tier untraced\ncl_int clGetHostTimer(cl_device_id device)\n": "abi must be one of",
            "@tier untraced\ncl_int clGetHostTimer(cl_device_id device) ; abi=OPENCL_2.1; id=7\n": "unknown annotation id",
            "@tier untraced\ncl_int eglGetHostTimer(cl_device_id device) ; abi=OPENCL_2.1\n": "prefix 'cl'",
        }
        for text, message in cases.items():
            rc, _, _, _, err = wrap(HEAD + CREATE_BUFFER, text)
            self.assertNotEqual(rc, 0, text)
            self.assertIn(message, err, text)

    def test_rejects_names_without_the_prefix(self):
        rc, _, _, err = wrap(HEAD + "cl_int eglFinish(cl_int x) ; id=1; form=direct; rec=fwd; abi=OPENCL_1.0\n")
        self.assertNotEqual(rc, 0)
        self.assertIn("prefix 'cl'", err)


if __name__ == "__main__":
    unittest.main()
