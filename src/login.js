// Sign-in page logic: sign-out signals, hand-over of a stored session, sign-in, outside links.
// The host bridge exists only inside the application's window; every use of it is guarded so the
// page also works in an ordinary browser during development.

// Replaced by the build with the service's origin; the development page server serves it as is.
const PRODUCTION_ORIGIN = '@QUILLMERE_SERVICE_ORIGIN@';

const isDev = window.location.hostname === 'localhost' && window.location.port === '8080';
const API_BASE = isDev ? 'http://localhost:5052' : PRODUCTION_ORIGIN;

const loginForm = document.getElementById('login-form');
const emailInput = document.getElementById('email');
const passwordInput = document.getElementById('password');
const loginBtn = document.getElementById('login-btn');
const loginBtnText = document.getElementById('login-btn-text');
const loginSpinner = document.getElementById('login-spinner');
const errorMessage = document.getElementById('error-message');
const signupLink = document.getElementById('signup-link');
const forgotPasswordLink = document.getElementById('forgot-password-link');

loginForm.addEventListener('submit', handleLogin);
signupLink.addEventListener('click', handleSignup);
forgotPasswordLink.addEventListener('click', handleForgotPassword);

checkLogout();

function bridgeGroup(name) {
  const bridge = window.qmBridge;
  if (bridge === null || typeof bridge !== 'object') {
    return null;
  }
  const group = bridge[name];
  return group !== null && typeof group === 'object' ? group : null;
}

function hostInvoke(command, args = {}) {
  const core = bridgeGroup('core');
  if (core === null || typeof core.invoke !== 'function') {
    return Promise.resolve(null);
  }
  return core.invoke(command, args);
}

async function openInBrowser(url) {
  const opener = bridgeGroup('opener');
  if (opener !== null && typeof opener.openUrl === 'function') {
    try {
      await opener.openUrl(url);
      console.log('Opened URL in browser:', url);
      return true;
    } catch (error) {
      console.error('Could not open URL through the host:', error);
    }
  }
  window.open(url, '_blank');
  return false;
}

function forgetSession() {
  localStorage.removeItem('token');
  localStorage.removeItem('user');
}

async function checkLogout() {
  // get() gives the first occurrence; a bare key or an empty value is no sign-out.
  const logoutParam = new URLSearchParams(window.location.search).get('logout');
  if (logoutParam) {
    console.log('Logout detected, clearing stored data');
    forgetSession();
    history.replaceState({}, '', window.location.pathname);
  }

  // Runs on every load so that a pending host flag is always consumed.
  try {
    const flagged = await hostInvoke('check_logout_flag', {});
    if (flagged) {
      console.log('Host logout flag found, clearing stored data');
      forgetSession();
    }
  } catch (error) {
    console.error('Error checking logout flag:', error);
  }

  const token = localStorage.getItem('token');
  if (token) {
    try {
      redirectToDashboard(token);
    } catch (error) {
      // The user can still sign in with the form; nothing to show.
      console.error('Could not resume the stored session:', error);
    }
  }
}

function redirectToDashboard(token) {
  localStorage.setItem('token', token);
  const address = API_BASE + '/auth/bridge?desktop_client=1';
  // The fragment carries the token; only the part before it may be logged.
  console.log('Redirecting to bridge:', address);
  window.location.assign(address + '#token=' + token);
}

async function handleLogin(event) {
  event.preventDefault();
  hideError();
  setLoading(true);

  const email = emailInput.value.trim();
  const password = passwordInput.value;

  try {
    const response = await fetch(API_BASE + '/auth/desktop/login', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email, password }),
    });
    const data = await response.json();
    if (!response.ok || !data.success) {
      const reason = data.error === undefined || data.error === null ? '' : String(data.error);
      throw new Error(reason || 'Login failed');
    }
    // An accepted sign-in without a usable token would store garbage and hand over nothing.
    if (typeof data.token !== 'string' || data.token === '') {
      throw new Error('Login failed');
    }
    redirectToDashboard(data.token);
  } catch (error) {
    console.error('Login error:', error);
    const message = error && error.message ? String(error.message) : '';
    showError(message || 'Login failed. Please try again.');
    setLoading(false);
  }
}

function showError(message) {
  errorMessage.textContent = message;
  errorMessage.classList.add('show');
}

function hideError() {
  errorMessage.classList.remove('show');
}

function setLoading(loading) {
  loginBtn.disabled = loading;
  loginBtnText.style.display = loading ? 'none' : 'inline';
  loginSpinner.style.display = loading ? 'block' : 'none';
}

async function handleSignup(event) {
  event.preventDefault();
  await openInBrowser(API_BASE + '/auth/register');
}

async function handleForgotPassword(event) {
  event.preventDefault();
  await openInBrowser(API_BASE + '/auth/forgot-password');
}
